/*
 * Builds the pieces of a multipart upload body around one fixed boundary. Text parts come first,
 * then the file header, the raw file bytes and the closing delimiter; the prefix given to body has
 * to end with the file header. Since the boundary never varies, holdsBoundary has to be asked
 * about a file before it is sent.
 */
#include "anonymizer/UploadForm.h"

#include <algorithm>
#include <functional>

std::string UploadForm::contentType() {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string UploadForm::textPart(std::string_view name, std::string_view value, bool first) {
    // The line break before a delimiter belongs to the delimiter, so a part's value ends without
    // one of its own.
    std::string part = first ? "--" : "\r\n--";
    part += boundary;
    part += "\r\nContent-Disposition: form-data; name=\"";
    part += name;
    part += "\"\r\n";
    // Only the first part names a character set.
    part += first ? "Content-Type: text/plain; charset=UTF-8\r\n\r\n" : "Content-Type: text/plain\r\n\r\n";
    part += value;
    return part;
}

std::string UploadForm::fileHeader() {
    return "\r\n--" + std::string(boundary) +
           "\r\nContent-Disposition: form-data; name=\"i_file\"; filename=\"image\"\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: binary\r\n\r\n";
}

std::string UploadForm::closing() {
    return "\r\n--" + std::string(boundary) + "--\r\n";
}

std::vector<std::uint8_t> UploadForm::body(std::string_view prefix, std::span<const std::uint8_t> file) {
    const std::string end = closing();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(prefix.size() + file.size() + end.size());
    bytes.insert(bytes.end(), prefix.begin(), prefix.end());
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

bool UploadForm::holdsBoundary(std::span<const std::uint8_t> file) {
    const std::boyer_moore_horspool_searcher searcher(boundary.begin(), boundary.end());
    const auto* first = reinterpret_cast<const char*>(file.data());
    const auto* last = first + file.size();
    // An empty file gives last at once, hence false.
    return std::search(first, last, searcher) != last;
}
