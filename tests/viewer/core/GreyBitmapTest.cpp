/*
 * Checks the bytes of the 8-bit grey bitmap: padded row width, header fields and palette. The
 * header and palette tests look at single offsets, while the last test renders samples into the
 * area behind the header and lets Qt decode the whole. A buffer must have its full size before the
 * header is written, because the header goes into its front.
 */
#include "viewer/core/GreyBitmap.h"
#include "viewer/core/WindowRenderer.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> headerFor(std::uint32_t width, std::uint32_t height, bool negative) {
    // Rows are stored padded, so 5 x 2 takes 8 * 2 = 16 bytes of pixels, and 1078 + 16 = 1094 in
    // all.
    const auto size = static_cast<std::uint32_t>(GreyBitmap::paddedWidth(width) * height) + GreyBitmap::pixelOffset;
    std::vector<std::uint8_t> bitmap(size, 0);
    GreyBitmap::writeHeader(bitmap, size, width, height, negative);
    return bitmap;
}

}  // namespace

TEST(GreyBitmap, PaddedWidthRoundsColumnsUpToAMultipleOfFour) {
    // A negative column count gives 0, and the largest signed value rounds up to 2^63, which fits
    // only because the result is unsigned.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {
        {0, 0},     {1, 4},     {4, 4},
        {5, 8},     {510, 512}, {512, 512},
        {513, 516}, {-3, 0},    {INT64_MAX, 9223372036854775808ULL}};
    for (const auto& [columns, padded] : cases) {
        EXPECT_EQ(GreyBitmap::paddedWidth(columns), padded) << columns;
    }
}

TEST(GreyBitmap, HeaderOfFiveByTwoImageIsExact) {
    const auto bitmap = headerFor(5, 2, false);
    ASSERT_EQ(bitmap.size(), 1094u);
    // Starting from zeros makes the comparison cover the fields not listed below as well: they
    // must be 0.
    std::vector<std::uint8_t> expected(54, 0);
    const std::vector<std::pair<std::size_t, std::uint8_t>> set = {
        {0, 'B'},   {1, 'M'},   {2, 0x46}, {3, 0x04},                      // file size 1094
        {10, 0x36}, {11, 0x04},                                            // pixel offset 1078
        {14, 40},   {18, 5},    {22, 2},   {26, 1},   {28, 8}, {34, 16}};  // pixel area 8 x 2
    // Multi-byte fields are little endian: 1094 is 0x446, stored as 0x46, 0x04.
    for (const auto& [offset, value] : set) {
        expected[offset] = value;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.begin(), bitmap.begin() + 54), expected);
    for (std::size_t i = 1078; i < bitmap.size(); ++i) {
        EXPECT_EQ(bitmap[i], 0) << i;
    }
}

TEST(GreyBitmap, PaletteIsGreyRampReversedForMonochrome1) {
    for (const bool negative : {false, true}) {
        const auto bitmap = headerFor(4, 1, negative);
        for (int i = 0; i < 256; ++i) {
            const auto grey = static_cast<std::uint8_t>(negative ? 255 - i : i);
            // The palette follows the 54 header bytes with four bytes per entry, so it ends at 54
            // + 256 * 4 = 1078, where the pixels begin.
            const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
            EXPECT_EQ(bitmap[at], grey);
            EXPECT_EQ(bitmap[at + 1], grey);
            EXPECT_EQ(bitmap[at + 2], grey);
            EXPECT_EQ(bitmap[at + 3], 0);
        }
    }
}

// Qt's own BMP reader is the independent check that the bytes form a standard bitmap: it must
// decode the padded rows, the palette and the bottom-up row order.
TEST(GreyBitmap, QtDecodesOurBytesToTheRenderedPicture) {
    const std::uint32_t width = 5;
    const std::uint32_t height = 3;
    const std::size_t padded = 8;
    for (const bool negative : {false, true}) {
        auto bitmap = headerFor(width, height, negative);
        std::vector<double> samples(padded * height, 0.0);
        for (std::size_t row = 0; row < height; ++row) {
            for (std::size_t column = 0; column < width; ++column) {
                // Samples run from 0 to 2 * 40 + 4 * 10 = 120, inside the 0 to 128 span of the
                // window used below, and differ between neighbours, so a shifted or swapped row
                // would show.
                samples[row * padded + column] = static_cast<double>(row * 40 + column * 10);
            }
        }
        WindowRenderer(64, 128, 8).renderSerial(samples, 1, std::span(bitmap).subspan(GreyBitmap::pixelOffset));

        const QImage image = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(bitmap.data()), static_cast<qsizetype>(bitmap.size())), "BMP");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), 5);
        ASSERT_EQ(image.height(), 3);
        for (std::size_t row = 0; row < height; ++row) {
            for (std::size_t column = 0; column < width; ++column) {
                const int level = bitmap[GreyBitmap::pixelOffset + row * padded + column];
                // The stored level is the same for both kinds of picture; only the palette inverts
                // it, so level 10 is shown as 245.
                const int shown = negative ? 255 - level : level;
                // Stored row 0 is the bitmap's bottom row.
                const QRgb pixel = image.pixel(static_cast<int>(column), static_cast<int>(height - 1 - row));
                EXPECT_EQ(qRed(pixel), shown);
                EXPECT_EQ(qGreen(pixel), shown);
                EXPECT_EQ(qBlue(pixel), shown);
            }
        }
    }
}
