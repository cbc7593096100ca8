#pragma once

#include <cstdint>
#include <span>

// The in-memory 8-bit BMP file that holds one rendered image: 14-byte file header, 40-byte
// information header, 256-entry grey palette, then one palette index per pixel in rows padded
// to a multiple of 4 pixels, first stored DICOM row first (a positive height, so a decoder
// shows it bottom-up).
class GreyBitmap {
public:
    static constexpr std::uint32_t pixelOffset = 1078;

    // Columns rounded up to a multiple of 4; 0 stays 0. Negative widths give 0. Unsigned, so
    // that the largest declared width still has a padded width.
    static std::uint64_t paddedWidth(std::int64_t width);

    // Writes bytes 0 to 1077. The bitmap must hold at least pixelOffset bytes; the pixel area
    // size is paddedWidth(width) x height and must fit in 32 bits (buildImage checks it).
    static void writeHeader(std::span<std::uint8_t> bitmap, std::uint32_t fileSize, std::uint32_t width,
                            std::uint32_t height, bool negative);
};
