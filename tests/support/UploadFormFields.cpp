/*
 * Cuts a multipart body at its delimiters and maps each part's field name to its raw value.
 */
#include "support/UploadFormFields.h"

std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    const std::string delimiter = "--AaB03xy";
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        const std::size_t start = at + delimiter.size();
        // Two dashes right after the delimiter mark the body's end.
        if (body.compare(start, 2, "--") == 0) {
            break;
        }
        const std::size_t next = body.find("\r\n" + delimiter, start);
        const std::string part = body.substr(start + 2, next - start - 2);
        const std::size_t nameAt = part.find("name=\"") + 6;
        const std::string name = part.substr(nameAt, part.find('"', nameAt) - nameAt);
        fields[name] = part.substr(part.find("\r\n\r\n") + 4);
        // Skips the line break, so at stands on a delimiter again.
        at = next == std::string::npos ? next : next + 2;
    }
    return fields;
}
