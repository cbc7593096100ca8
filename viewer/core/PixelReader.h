#pragma once

#include "viewer/core/SampleImage.h"

#include <cstdint>
#include <optional>
#include <span>

class ImgFile;

// Reads one frame of a file's pixel data into rescaled samples. Every size the file declares
// is checked against the bytes present before anything is allocated, so a small file that
// claims a huge image fails cleanly.
class PixelReader {
public:
    // offset: the Pixel Data value (for encapsulated data, where the caller's fragment starts);
    // length: that fragment's length, used only when the file has no fragment list; frame: 0
    // for a single-frame file, else 1 to n. Nothing when the image cannot be read; when the
    // data is shorter than the image needs, "potential access error" and the file's URL are
    // printed first.
    // dataStart: the file position of data's first byte, when data holds only the part of an
    // uncompressed file that the frame lies in (see uncompressedFramePart).
    static std::optional<SampleImage> readPixels(const ImgFile& file, std::span<const std::uint8_t> data,
                                                 std::int64_t offset, std::optional<std::uint32_t> length,
                                                 std::int64_t frame, std::int64_t dataStart = 0);

    // The same, with the samples packed as the stacks keep them (SampleImage::packed; values
    // left empty). A compressed frame is packed straight from its decoded integers. Unlike
    // readPixels, a shortage of memory is not taken for an unreadable image: it is thrown as
    // std::bad_alloc.
    static std::optional<SampleImage> readPacked(const ImgFile& file, std::span<const std::uint8_t> data,
                                                 std::int64_t offset, std::optional<std::uint32_t> length,
                                                 std::int64_t frame, std::int64_t dataStart = 0);

    // A part of a file: its first byte's position and its length.
    struct FilePart {
        std::int64_t start = 0;
        std::uint64_t length = 0;
    };
    // Where a frame of an uncompressed file lies, as the file's values place it (offset and
    // frame as in readPixels): the bytes readPixels needs of it. Nothing for compressed data
    // or values that describe no frame. Nothing here is checked against a file: a reader of
    // the part must bound it by the bytes present.
    static std::optional<FilePart> uncompressedFramePart(const ImgFile& file, std::int64_t offset,
                                                         std::int64_t frame);

    // The first top-level Samples per Pixel (0028,0002); 1 when absent or not a number.
    static std::int64_t samplesPerPixel(const ImgFile& file);
};
