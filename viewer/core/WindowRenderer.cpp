#include "viewer/core/WindowRenderer.h"

#include "viewer/core/SampleBuffer.h"
#include "viewer/core/Saturating.h"

#include "platform/DispatchGroup.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

WindowRenderer::WindowRenderer(std::int64_t center, std::int64_t width, std::int64_t bitDepth) {
    const std::int64_t half = width / 2;
    low_ = static_cast<double>(saturatingSub(center, half));
    high_ = static_cast<double>(saturatingAdd(center, half));
    // 2^bitDepth cancels out up to rounding; it is kept so that results at exact integer
    // boundaries come out as this product gives them. Past 1023 d is infinite and the scale
    // NaN, which grey() turns into 0 inside the window.
    const double d = std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(bitDepth, INT_MIN, INT_MAX)));
    scale_ = (256.0 / d) * (d / static_cast<double>(width));
}

void WindowRenderer::renderRange(std::span<const double> samples, std::size_t samplesPerPixel, std::size_t first,
                                 std::span<std::uint8_t> out) const {
    assert(samplesPerPixel >= 1);
    assert((first + out.size()) * samplesPerPixel <= samples.size() || out.empty());
    // Locals, not members: the byte stores could alias the members and would force a reload
    // per pixel.
    const double low = low_;
    const double high = high_;
    const double scale = scale_;
    std::uint8_t* target = out.data();
    const std::size_t count = out.size();
    if (samplesPerPixel == 1) {
        const double* source = samples.data() + first;
        for (std::size_t k = 0; k < count; ++k) {
            target[k] = grey(source[k], low, high, scale);
        }
        return;
    }
    const double* source = samples.data() + first * samplesPerPixel;
    for (std::size_t k = 0; k < count; ++k) {
        target[k] = grey(source[k * samplesPerPixel], low, high, scale);
    }
}

void WindowRenderer::renderSerial(std::span<const double> samples, std::size_t samplesPerPixel,
                                  std::span<std::uint8_t> pixels) const {
    renderRange(samples, samplesPerPixel, 0, pixels);
}

namespace {

// Four parts, the last taking the remainder; each writes only its own range of pixels.
template <typename RenderPart>
void inFourParts(DispatchQueue& queue, std::span<std::uint8_t> pixels, RenderPart renderPart) {
    const std::size_t n = pixels.size();
    const std::size_t q = n / 4;
    const std::size_t starts[] = {0, q, 2 * q, 3 * q, n};
    DispatchGroup group;
    for (std::size_t part = 0; part < 4; ++part) {
        const auto range = pixels.subspan(starts[part], starts[part + 1] - starts[part]);
        group.async(queue, [&renderPart, first = starts[part], range] { renderPart(first, range); });
    }
    group.wait();
}

}  // namespace

void WindowRenderer::renderInParts(DispatchQueue& queue, std::span<const double> samples, std::size_t samplesPerPixel,
                                   std::span<std::uint8_t> pixels) const {
    inFourParts(queue, pixels, [this, samples, samplesPerPixel](std::size_t first, std::span<std::uint8_t> range) {
        renderRange(samples, samplesPerPixel, first, range);
    });
}

void WindowRenderer::renderRange(const SampleBuffer& buffer, std::size_t first, std::span<std::uint8_t> out) const {
    const double low = low_;
    const double high = high_;
    const double scale = scale_;
    const std::size_t width = buffer.width();
    const std::size_t padded = buffer.paddedWidth();
    assert(first + out.size() <= buffer.pixelCount() || out.empty());
    if (padded == 0) {
        return;
    }
    const std::uint8_t padGrey = grey(0.0, low, high, scale);
    buffer.visit([&](auto samples, double slope, double intercept) {
        using T = typename decltype(samples)::value_type;
        std::uint8_t* target = out.data();
        std::size_t column = first % padded;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (column < width) {
                const auto sample = samples[first + k];
                // The same expression the reading rescaled with, so the same doubles.
                if constexpr (std::is_same_v<T, double>) {
                    target[k] = grey(sample, low, high, scale);
                } else {
                    target[k] = grey(static_cast<double>(sample) * slope + intercept, low, high, scale);
                }
            } else {
                target[k] = padGrey;
            }
            if (++column == padded) {
                column = 0;
            }
        }
    });
}

void WindowRenderer::renderSerial(const SampleBuffer& buffer, std::span<std::uint8_t> pixels) const {
    renderRange(buffer, 0, pixels);
}

void WindowRenderer::renderInParts(DispatchQueue& queue, const SampleBuffer& buffer,
                                   std::span<std::uint8_t> pixels) const {
    inFourParts(queue, pixels, [this, &buffer](std::size_t first, std::span<std::uint8_t> range) {
        renderRange(buffer, first, range);
    });
}

namespace {

// One axis of a resampled output pixel: the two image pixels it lies between and the share
// of the far one, in 256ths.
struct Tap {
    std::size_t near = 0;
    std::size_t far = 0;
    std::uint32_t weight = 0;
};

// position is in pixels from the image's edge; pixel i's centre lies at i + 0.5. Beyond the
// first and last centres the edge pixel is repeated.
Tap tapAt(double position, std::size_t size) {
    const double centre = position - 0.5;
    if (!(centre > 0.0)) {  // NaN too
        return {};
    }
    const double last = static_cast<double>(size - 1);
    if (centre >= last) {
        return {size - 1, size - 1, 0};
    }
    const double whole = std::floor(centre);
    const auto index = static_cast<std::size_t>(whole);
    const auto weight = static_cast<std::uint32_t>(std::lround((centre - whole) * 256.0));
    if (weight >= 256) {
        return {index + 1, index + 1, 0};
    }
    return {index, index + 1, weight};
}

}  // namespace

bool WindowRenderer::Resampling::fits(std::size_t outSize) const {
    // The last row ends at (height - 1) x stride + width pixels.
    return width != 0 && height != 0 && stride >= width && outSize >= width && height - 1 <= (outSize - width) / stride;
}

namespace {

constexpr std::size_t noRow = SIZE_MAX;

// Output rows first to end - 1 of one resampling. Each output pixel is its two source rows,
// each blended across between its two columns (upper and lower, 256ths of a grey), blended
// down: the same sums, in the same order, as blending the four greys at once. A row blended
// across serves every output row that lies on it, so a source row is read once, not once
// per output row, when the view enlarges the image.
template <typename T, typename GreyOf>
void resampleRows(std::span<const T> samples, std::size_t padded, std::size_t imageHeight,
                  const WindowRenderer::Resampling& resampling, std::span<const Tap> columns, std::size_t first,
                  std::size_t end, const WindowRenderer::Palette& palette, std::span<std::uint32_t> out,
                  const GreyOf& greyOf) {
    const std::size_t width = resampling.width;
    std::vector<std::uint16_t> across(2 * width);
    std::size_t held[2] = {noRow, noRow};
    // The source row blended across, in one of the two slots; keep names the row the caller
    // still uses, whose slot is not taken.
    const auto blendedRow = [&](std::size_t row, std::size_t keep) -> const std::uint16_t* {
        for (std::size_t slot = 0; slot < 2; ++slot) {
            if (held[slot] == row) {
                return across.data() + slot * width;
            }
        }
        // An empty slot first, else the older (lower) row goes.
        std::size_t slot = 0;
        if (held[0] != noRow) {
            slot = held[1] == noRow || held[1] < held[0] ? 1 : 0;
        }
        if (keep != noRow && held[slot] == keep) {
            slot = 1 - slot;
        }
        held[slot] = row;
        std::uint16_t* target = across.data() + slot * width;
        const T* source = samples.data() + row * padded;
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& column = columns[x];
            // The far pixel is always inside the row; with no weight it adds nothing.
            target[x] = static_cast<std::uint16_t>(greyOf(source[column.near]) * (256 - column.weight) +
                                                   greyOf(source[column.far]) * column.weight);
        }
        return target;
    };
    for (std::size_t y = first; y < end; ++y) {
        const Tap row = tapAt(resampling.top + (static_cast<double>(y) + 0.5) * resampling.stepY, imageHeight);
        const std::uint16_t* upper = blendedRow(row.near, noRow);
        std::uint32_t* target = out.data() + y * resampling.stride;
        if (row.weight == 0) {
            // upper x 256 + 32768, shifted by 16.
            for (std::size_t x = 0; x < width; ++x) {
                target[x] = palette[(upper[x] + 128U) >> 8];
            }
            continue;
        }
        const std::uint16_t* lower = blendedRow(row.far, row.near);
        const std::uint32_t lowerWeight = row.weight;
        const std::uint32_t upperWeight = 256 - row.weight;
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = palette[(upper[x] * upperWeight + lower[x] * lowerWeight + 32768U) >> 16];
        }
    }
}

// Integer samples of at most 16 bits: one grey per value the type holds, computed as the full
// rendering computes it, so that a sample costs one lookup. Worth it once the resampling
// reads more samples than the table has entries.
template <typename T>
constexpr bool hasGreyTable = std::is_integral_v<T> && sizeof(T) <= 2;

// Below this many output pixels the rows are rendered on the calling thread: handing them to
// the queue and waiting costs more than it saves.
constexpr std::size_t callingThreadPixels = 64 * 64;

}  // namespace

void WindowRenderer::renderResampled(DispatchQueue& queue, const SampleBuffer& buffer, std::size_t imageHeight,
                                     const Resampling& resampling, const Palette& palette,
                                     std::span<std::uint32_t> out) const {
    const std::size_t width = buffer.width();
    const std::size_t padded = buffer.paddedWidth();
    if (width == 0 || imageHeight == 0 || padded < width || buffer.pixelCount() / padded < imageHeight ||
        !resampling.fits(out.size())) {
        return;
    }
    std::vector<Tap> columns(resampling.width);
    for (std::size_t x = 0; x < resampling.width; ++x) {
        columns[x] = tapAt(resampling.left + (static_cast<double>(x) + 0.5) * resampling.stepX, width);
    }
    const double low = low_;
    const double high = high_;
    const double scale = scale_;
    const std::size_t rows = resampling.height;
    const bool inParts = resampling.width * rows >= callingThreadPixels;
    buffer.visit([&](auto samples, double slope, double intercept) {
        using T = typename decltype(samples)::value_type;
        const auto render = [&](const auto& greyOf) {
            const auto part = [&](std::size_t first, std::size_t end) {
                resampleRows(samples, padded, imageHeight, resampling, std::span<const Tap>(columns), first, end,
                             palette, out, greyOf);
            };
            if (!inParts) {
                part(0, rows);
                return;
            }
            const std::size_t q = rows / 4;
            const std::size_t starts[] = {0, q, 2 * q, 3 * q, rows};
            DispatchGroup group;
            for (std::size_t k = 0; k < 4; ++k) {
                if (starts[k] != starts[k + 1]) {
                    group.async(queue, [&part, first = starts[k], end = starts[k + 1]] { part(first, end); });
                }
            }
            group.wait();
        };
        // The same expression the full rendering uses, so the same greys.
        const auto greyOf = [&](T sample) -> std::uint32_t {
            if constexpr (std::is_same_v<T, double>) {
                return grey(sample, low, high, scale);
            } else {
                return grey(static_cast<double>(sample) * slope + intercept, low, high, scale);
            }
        };
        if constexpr (hasGreyTable<T>) {
            using Index = std::make_unsigned_t<T>;
            constexpr std::size_t entries = std::size_t{1} << (8 * sizeof(T));
            if (2 * resampling.width * rows >= entries) {
                std::vector<std::uint8_t> greys(entries);
                for (std::size_t value = 0; value < entries; ++value) {
                    greys[value] = static_cast<std::uint8_t>(greyOf(static_cast<T>(static_cast<Index>(value))));
                }
                render([&greys](T sample) -> std::uint32_t { return greys[static_cast<Index>(sample)]; });
                return;
            }
        }
        render(greyOf);
    });
}
