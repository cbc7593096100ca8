#pragma once

#include <optional>
#include <string>
#include <string_view>

// The values of the upload form's text parts.
struct UploadFormValues {
    std::string username;
    std::string password;
    std::string patientId;
    // The "i_visit_ind" part is sent only when present (research studies).
    std::optional<std::string> visitInd;
};

// The portal's multipart bodies, byte for byte as the portal expects them.
class PortalForm {
public:
    static constexpr std::string_view boundary = "AaB03xy";

    static std::string contentType();
    static std::string loginBody(std::string_view username, std::string_view password);
    // Everything before the file's bytes.
    static std::string uploadPrefix(const UploadFormValues& values);
    // Everything after the file's bytes.
    static std::string uploadClosing();
};
