#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ImgFile;

// The bytes of one series file and where its first frame's pixels lie, as the thumbnail
// worker hands them to the image view.
class ThumbnailSource {
public:
    // What the worker takes from the file record, copied under the patient tree's lock.
    struct Request {
        std::filesystem::path url;
        std::int64_t valuePosition = 0;
        std::optional<std::string> pixelText;
        std::optional<std::uint32_t> pixelSize;
        std::optional<std::int64_t> numFrames;
    };

    // The record's Pixel Data element and sizes; absent without a Pixel Data element.
    static std::optional<Request> requestFor(const ImgFile& file);

    // Reads the whole file and works out the pixel length: pixelSize, or, for an undefined
    // length, the element's value text. Absent when the file cannot be read or the length is
    // missing, is no decimal number of 32 bits, or (from the text) runs past the file's end.
    static std::optional<ThumbnailSource> load(const Request& request);

    // A decimal unsigned 32-bit number with white space trimmed from both ends.
    static std::optional<std::uint32_t> parseLength(std::string_view text);

    static constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;

    std::vector<std::uint8_t> data;
    std::int64_t offset = 0;
    std::uint32_t length = 0;
    // 1 for a multi-frame file (its first frame), else 0.
    std::int64_t frame = 0;
    // The length came from the value text: the worker stores it into the record's pixelSize.
    bool lengthFromText = false;
};
