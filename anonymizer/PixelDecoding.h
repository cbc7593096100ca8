#pragma once

#include "anonymizer/PixelLayout.h"
#include "dicom/ImgFile.h"
#include "jpeg/JPEGLosslessImage.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Decodes one JPEG stream into its geometry and one sample list per component
// (row by row); throws on a stream it cannot decode.
using JpegStreamDecoder = std::function<JPEGLosslessImage(std::span<const std::uint8_t> stream)>;

// Native little-endian samples of every frame, or why there are none.
struct DecodedPixels {
    std::vector<std::uint8_t> bytes;
    std::string error;

    bool ok() const { return error.empty(); }
};

// Turns encapsulated JPEG lossless pixel data into native samples: every fragment
// of every frame and every component, or an error. A file that cannot be
// decoded whole is refused rather than delivered with missing pixels.
class PixelDecoding {
public:
    // The streams of each frame, fragments joined; empty with an error when the
    // fragments cannot be told apart into frames.
    static std::vector<std::vector<std::uint8_t>> frameStreams(std::span<const std::uint8_t> file,
                                                               const ImgFile& imgFile, std::string& error);

    // The lossless decoder of the jpeg library.
    static JPEGLosslessImage decodeLossless(std::span<const std::uint8_t> stream);

    static DecodedPixels decode(std::span<const std::uint8_t> file, const ImgFile& imgFile, const PixelLayout& layout,
                                const JpegStreamDecoder& decoder);
};
