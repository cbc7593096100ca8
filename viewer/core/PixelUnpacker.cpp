/*
 * Decodes a frame's raw bytes into rescaled doubles and feeds each one to the caller's running
 * extremes. unpackPixels picks a byte reader once per frame from the sample format and hands it to
 * unpackRows, which walks source and target in step, row by row. Common formats get inlined
 * readers; the rest go through storedValue, which handles either byte order and sign.
 */
#include "viewer/core/PixelUnpacker.h"

#include <algorithm>
#include <cassert>

std::int64_t PixelUnpacker::storedValue(std::span<const std::uint8_t> sample, SampleFormat format) {
    const std::size_t size = std::min<std::size_t>(sample.size(), 8);
    if (size == 0) {
        return 0;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Takes the most significant byte first in either order: little-endian 34 12 is read as
        // 12, then 34, giving 0x1234.
        const std::size_t byte = format.bigEndian ? i : size - 1 - i;
        bits = (bits << 8) | sample[byte];
    }
    if (!format.isSigned || size == 8) {
        return static_cast<std::int64_t>(bits);
    }
    const unsigned unused = static_cast<unsigned>(64 - 8 * size);
    // Moves the sample's sign bit to bit 63, then shifts back arithmetically to copy it down:
    // 16-bit FFFE shifts by 48 each way and gives -2.
    return static_cast<std::int64_t>(bits << unused) >> unused;
}

namespace {

// One pass over the frame; Read turns the bytes of one sample into its stored value. Kept as
// a template so that the common formats get a loop without a per-sample branch on the format.
template <typename Read>
void unpackRows(std::span<const std::uint8_t> frame, std::size_t bytesPerSample, const SampleLayout& layout,
                Rescale rescale, std::span<double> values, SampleExtremes& extremes, Read read) {
    const std::uint8_t* source = frame.data();
    double* target = values.data();
    const std::size_t rowValues = layout.width * layout.samplesPerPixel;
    // paddedWidth must not be below width, since the unsigned difference would wrap. Width 5
    // padded to 8 with 3 samples per pixel gives 9.
    const std::size_t padValues = (layout.paddedWidth - layout.width) * layout.samplesPerPixel;
    for (std::size_t row = 0; row < layout.height; ++row) {
        for (std::size_t i = 0; i < rowValues; ++i) {
            const double value = static_cast<double>(read(source)) * rescale.slope + rescale.intercept;
            *target++ = value;
            extremes.update(value);
            source += bytesPerSample;
        }
        // Pad zeros bypass extremes, otherwise they could widen the image's range.
        std::fill_n(target, padValues, 0.0);
        target += padValues;
    }
}

}  // namespace

void PixelUnpacker::unpackPixels(std::span<const std::uint8_t> frame, SampleFormat format, const SampleLayout& layout,
                                 Rescale rescale, std::span<double> values, SampleExtremes& extremes) {
    const std::size_t bytes = format.bytesPerSample;
    assert(frame.size() >= layout.frameBytes(bytes));
    assert(values.size() >= layout.valueCount());
    if (bytes == 1 && !format.isSigned) {
        unpackRows(frame, 1, layout, rescale, values, extremes,
                   [](const std::uint8_t* p) { return static_cast<std::int64_t>(p[0]); });
    } else if (bytes == 1) {
        unpackRows(frame, 1, layout, rescale, values, extremes,
                   [](const std::uint8_t* p) { return static_cast<std::int64_t>(static_cast<std::int8_t>(p[0])); });
    } else if (bytes == 2 && !format.bigEndian && !format.isSigned) {
        unpackRows(frame, 2, layout, rescale, values, extremes,
                   [](const std::uint8_t* p) { return static_cast<std::int64_t>(p[0] | (p[1] << 8)); });
    } else if (bytes == 2 && !format.bigEndian) {
        unpackRows(frame, 2, layout, rescale, values, extremes, [](const std::uint8_t* p) {
            return static_cast<std::int64_t>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
        });
    } else {
        // Covers big-endian pairs and other widths; at width 0 source never advances and
        // storedValue returns 0.
        unpackRows(frame, bytes, layout, rescale, values, extremes, [bytes, format](const std::uint8_t* p) {
            return storedValue(std::span<const std::uint8_t>(p, bytes), format);
        });
    }
}
