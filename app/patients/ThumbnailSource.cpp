/*
 * Finds where a file's pixels lie and how long they are, and reads the file's bytes. requestFor
 * copies what is needed out of an ImgFile, and load works from that copy alone, so the record is
 * not touched during the disk read. A failed check in load returns no source, so a caller never
 * gets a half-filled one.
 */
#include "app/patients/ThumbnailSource.h"

#include "dicom/ImgFile.h"
#include "dicom/TagNumber.h"
#include "viewer/core/FileBytes.h"

#include <charconv>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t pixelDataTag = tagNumber(0x7FE0, 0x0010);

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<ThumbnailSource::Request> ThumbnailSource::requestFor(const ImgFile& file) {
    const TagInfo* pixels = file.findTag(pixelDataTag);
    if (!pixels) {
        return std::nullopt;
    }
    return Request{file.url, pixels->valuePosition, pixels->stringValue, file.pixelSize, file.numFrames};
}

std::optional<std::uint32_t> ThumbnailSource::parseLength(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text that goes on after the digits is refused through end, as in "12 34", and a number
    // beyond 32 bits, such as 4294967296, through error.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<ThumbnailSource> ThumbnailSource::load(const Request& request) {
    if (!request.pixelSize) {
        return std::nullopt;
    }
    auto bytes = FileBytes::read(request.url);
    if (!bytes) {
        return std::nullopt;
    }
    ThumbnailSource source;
    source.length = *request.pixelSize;
    if (source.length == undefinedLength) {
        const auto parsed = parseLength(request.pixelText.value_or(std::string()));
        if (!parsed) {
            return std::nullopt;
        }
        // The text is untrusted: a length beyond the file would send the pixel reader, and
        // later the rewrite that trusts pixelSize, past the end of the bytes.
        const auto available =
            request.valuePosition < 0 || static_cast<std::uint64_t>(request.valuePosition) > bytes->size()
                ? 0
                : bytes->size() - static_cast<std::uint64_t>(request.valuePosition);
        // With the value at 1000 in a file of 1500 bytes, 500 passes and 501 is refused. A
        // position before the start or past the end leaves 0 available, so no length but 0 passes.
        if (*parsed > available) {
            return std::nullopt;
        }
        source.length = *parsed;
        source.lengthFromText = true;
    }
    source.data = std::move(*bytes);
    source.offset = request.valuePosition;
    source.frame = request.numFrames.value_or(1) > 1 ? 1 : 0;
    return source;
}
