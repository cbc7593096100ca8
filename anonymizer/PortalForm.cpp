/*
 * Builds the multipart bodies for login and upload as strings, with textPart writing each text
 * field. A login body is complete as returned, while an upload body is uploadPrefix, the file's
 * bytes and uploadClosing, joined in that order.
 */
#include "anonymizer/PortalForm.h"

namespace {

std::string textPart(std::string_view name, std::string_view contentType, std::string_view value, bool first)
{
    // The line break before a later delimiter belongs to the delimiter, not to the value it ends.
    // The first part has nothing before it to end.
    std::string part = first ? "--" : "\r\n--";
    part += PortalForm::boundary;
    part += "\r\nContent-Disposition: form-data; name=\"";
    part += name;
    part += "\"\r\nContent-Type: ";
    part += contentType;
    part += "\r\n\r\n";
    part += value;
    return part;
}

} // namespace

std::string PortalForm::contentType()
{
    return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string PortalForm::loginBody(std::string_view username, std::string_view password)
{
    // Only the first part names a character set: the portal's own form does so.
    return textPart("username", "text/plain; charset=UTF-8", username, true)
        + textPart("password", "text/plain", password, false) + uploadClosing();
}

std::string PortalForm::uploadPrefix(const UploadFormValues& values)
{
    std::string prefix = textPart("i_username", "text/plain; charset=UTF-8", values.username, true);
    prefix += textPart("i_password", "text/plain", values.password, false);
    prefix += textPart("i_patient_id", "text/plain", values.patientId, false);
    if (values.visitInd) {
        prefix += textPart("i_visit_ind", "text/plain", *values.visitInd, false);
    }
    // This part is left open after its empty line, so the file's bytes must follow directly.
    prefix += "\r\n--";
    prefix += boundary;
    prefix += "\r\nContent-Disposition: form-data; name=\"i_file\"; filename=\"image\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: binary\r\n"
              "\r\n";
    return prefix;
}

std::string PortalForm::uploadClosing()
{
    // The two dashes after the boundary mark the end of the whole body.
    return "\r\n--" + std::string(boundary) + "--\r\n";
}
