/*
 * Feeds hand-written byte arrays through the unpacker and compares the doubles and extremes with
 * numbers worked out by hand. Single samples are decoded first; whole frames then add the rescale,
 * the zeroed padding columns and the running high and low, which gather in the caller's
 * SampleExtremes. The output has to be sized from the layout's valueCount beforehand, which
 * includes the padding.
 */
#include "viewer/core/PixelUnpacker.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PixelUnpacker, StoredValueFollowsSignWidthAndByteOrder) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool isSigned;
        bool bigEndian;
        std::int64_t expected;
    };
    // Sign and byte order decide the value: 18 FC read little endian is 0xFC18, which is 64536
    // unsigned and 64536 - 65536 = -1000 signed.
    const Case cases[] = {
        {{0xFF}, false, false, 255},
        {{0xFF}, true, false, -1},  // signed 8-bit is sign-extended
        {{0x80}, true, true, -128},
        {{0x18, 0xFC}, true, false, -1000},
        {{0xFC, 0x18}, true, true, -1000},
        {{0x18, 0xFC}, false, false, 64536},
        {{0x00, 0x01, 0x00, 0x00}, false, true, 65536},
        {{0x00, 0x01, 0x00, 0x00}, true, true, 65536},  // signed 32-bit keeps all its bits
        {{0xFF, 0xFF, 0xFF, 0xFF}, true, false, -1},
        {{0x00, 0x00, 0x00, 0x80}, true, false, -2147483648LL},
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, false, 4294967295LL},
        {{0x01, 0x02, 0x03}, false, false, 0x030201},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, false, -1},
        {{}, true, false, 0},
    };
    for (const auto& c : cases) {
        // The sample width is the number of bytes, so the empty case has a width of zero and must
        // give 0.
        const SampleFormat format{c.bytes.size(), c.isSigned, c.bigEndian};
        EXPECT_EQ(PixelUnpacker::storedValue(c.bytes, format), c.expected)
            << c.bytes.size() << " bytes, signed " << c.isSigned << ", big " << c.bigEndian;
    }
}

TEST(PixelUnpacker, RescalesPadsRowsAndTracksRealExtremes) {
    // 3 x 2 signed 16-bit little endian, padded to 4 columns.
    const std::vector<std::uint8_t> frame = {0x18, 0xFC, 0x00, 0x00, 0x05, 0x00, 0x07, 0x00, 0x06, 0x00, 0xFF, 0xFF};
    const SampleLayout layout{3, 2, 1, 4};
    // Filled with -7, so the zeros expected in the fourth column show that the unpacker writes the
    // padding itself.
    std::vector<double> values(layout.valueCount(), -7.0);
    SampleExtremes extremes;
    PixelUnpacker::unpackPixels(frame, {2, true, false}, layout, {2.0, -1024.0}, values, extremes);
    EXPECT_EQ(values, (std::vector<double>{-3024, -1024, -1014, 0, -1010, -1012, -1026, 0}));
    // All real values are negative here, so a padding zero counted as a sample would turn up as
    // the high.
    EXPECT_EQ(extremes.highValue(), -1010);
    EXPECT_EQ(extremes.lowValue(), -3024);
}

TEST(PixelUnpacker, ExtremesAreTheRealMinimumAndMaximum) {
    struct Case {
        std::vector<double> values;
        std::int64_t high;
        std::int64_t low;
    };
    // A NaN must leave both extremes alone, and values beyond the 64-bit range saturate.
    const Case cases[] = {
        {{5, 7, 6}, 7, 5},
        {{1, 2, 3}, 3, 1},               // ascending: the low must still be 1
        {{-1000, -1000}, -1000, -1000},  // all negative: the high must still be -1000
        {{1023.7, -0.5}, 1023, 0},       // truncation toward zero
        {{}, 0, 0},
        {{std::numeric_limits<double>::quiet_NaN(), 4}, 4, 4},
        {{1e300, -1e300}, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SampleExtremes extremes;
        for (const double v : c.values) {
            extremes.update(v);
        }
        EXPECT_EQ(extremes.highValue(), c.high);
        EXPECT_EQ(extremes.lowValue(), c.low);
    }
}

TEST(PixelUnpacker, ColourSamplesAreConsecutiveAndZeroBytesGiveTheIntercept) {
    const std::vector<std::uint8_t> rgb = {10, 20, 30, 40, 50, 60};
    const SampleLayout layout{2, 1, 3, 4};
    std::vector<double> values(layout.valueCount());
    SampleExtremes extremes;
    PixelUnpacker::unpackPixels(rgb, {1, false, false}, layout, {}, values, extremes);
    EXPECT_EQ(values, (std::vector<double>{10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}));

    const SampleLayout grey{3, 1, 1, 4};
    std::vector<double> bits(grey.valueCount());
    SampleExtremes none;
    // A sample of no bytes counts as 0, and 0 x 1 + 7 = 7 in the three real columns; the padding
    // column stays 0 and does not get the intercept.
    PixelUnpacker::unpackPixels({}, {0, false, false}, grey, {1.0, 7.0}, bits, none);
    EXPECT_EQ(bits, (std::vector<double>{7, 7, 7, 0}));
}
