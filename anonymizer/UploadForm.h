#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The upload request of a pass: one URL and content type for every file.
struct UploadRequest {
    std::string url;
    std::string contentType;
    std::string method = "POST";
};

// accepted: HTTP 200. refused: another status; the file is kept for a retry.
// The others stop the run, each saying why there was no reply:
// failed: the portal could not be reached (or the request may not be sent);
// timedOut: it was reached but gave no answer in time; dropped: the connection broke.
enum class UploadOutcome { accepted, refused, failed, timedOut, dropped };

// The multipart form of an upload: the text parts that precede the file's
// bytes, and the closing text after them.
class UploadForm {
public:
    static constexpr std::string_view boundary = "AaB03xy";

    static std::string contentType();
    // The first part opens the body; every later one starts on a new line.
    static std::string textPart(std::string_view name, std::string_view value, bool first = false);
    static std::string fileHeader();
    static std::string closing();

    // Whether the bytes hold the boundary text anywhere. The portal would take
    // it for the end of the file part and store what precedes it as the file,
    // so such a file must not be sent in this form.
    static bool holdsBoundary(std::span<const std::uint8_t> file);

    // Prefix, file bytes, closing text.
    static std::vector<std::uint8_t> body(std::string_view prefix, std::span<const std::uint8_t> file);
};
