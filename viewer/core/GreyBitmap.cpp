/*
 * Writes the 1078 bytes that stand before the pixels of an 8-bit BMP, each number low byte first
 * whatever the machine's own byte order, and works out the padded row width.
 */
#include "viewer/core/GreyBitmap.h"

#include <cassert>
#include <cstddef>

namespace {

void putLittleEndian(std::span<std::uint8_t> bytes, std::size_t position, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[position + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::uint64_t GreyBitmap::paddedWidth(std::int64_t width) {
    if (width <= 0) {
        return 0;
    }
    // Adding 3 first makes the division round up: 5 gives 8 / 4 * 4 = 8, while 4 gives 7 / 4 * 4 =
    // 4.
    return (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
}

void GreyBitmap::writeHeader(std::span<std::uint8_t> bitmap, std::uint32_t fileSize, std::uint32_t width,
                             std::uint32_t height, bool negative) {
    assert(bitmap.size() >= pixelOffset);
    const auto areaSize = static_cast<std::uint32_t>(paddedWidth(width) * height);
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    putLittleEndian(bitmap, 2, fileSize, 4);
    putLittleEndian(bitmap, 10, pixelOffset, 4);
    putLittleEndian(bitmap, 14, 40, 4);
    putLittleEndian(bitmap, 18, width, 4);
    putLittleEndian(bitmap, 22, height, 4);
    putLittleEndian(bitmap, 26, 1, 2);
    putLittleEndian(bitmap, 28, 8, 2);
    putLittleEndian(bitmap, 34, areaSize, 4);
    // Palette entries are blue, green, red, 0; MONOCHROME1 reverses the greys here only.
    for (std::uint32_t i = 0; i < 256; ++i) {
        // 65793 is 65536 + 256 + 1, which repeats i in the three low bytes: 2 becomes 0x020202,
        // reversed 0xFDFDFD.
        const std::uint32_t grey = i * 65793;
        putLittleEndian(bitmap, 54 + 4 * i, negative ? 16777215 - grey : grey, 4);
    }
}
