#include "viewer/core/WindowRenderer.h"

#include "viewer/core/SampleBuffer.h"
#include "viewer/core/Saturating.h"

#include "platform/DispatchGroup.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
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
    // The last row ends at (height - 1) x stride + width.
    return width != 0 && height != 0 && stride >= width && outSize >= width && height - 1 <= (outSize - width) / stride;
}

void WindowRenderer::renderResampledRows(const SampleBuffer& buffer, std::size_t imageHeight,
                                         const Resampling& resampling, std::size_t firstRow, std::size_t endRow,
                                         std::span<std::uint8_t> out) const {
    const std::size_t width = buffer.width();
    const std::size_t padded = buffer.paddedWidth();
    if (width == 0 || imageHeight == 0 || padded < width || buffer.pixelCount() / padded < imageHeight ||
        !resampling.fits(out.size())) {
        return;
    }
    endRow = std::min(endRow, resampling.height);
    const double low = low_;
    const double high = high_;
    const double scale = scale_;
    std::vector<Tap> columns(resampling.width);
    for (std::size_t x = 0; x < resampling.width; ++x) {
        columns[x] = tapAt(resampling.left + (static_cast<double>(x) + 0.5) * resampling.stepX, width);
    }
    buffer.visit([&](auto samples, double slope, double intercept) {
        using T = typename decltype(samples)::value_type;
        const auto greyOf = [&](std::size_t pixel) -> std::uint32_t {
            const auto sample = samples[pixel];
            // The same expression the full rendering uses, so the same greys.
            if constexpr (std::is_same_v<T, double>) {
                return grey(sample, low, high, scale);
            } else {
                return grey(static_cast<double>(sample) * slope + intercept, low, high, scale);
            }
        };
        for (std::size_t y = firstRow; y < endRow; ++y) {
            const Tap row = tapAt(resampling.top + (static_cast<double>(y) + 0.5) * resampling.stepY, imageHeight);
            const std::size_t nearRow = row.near * padded;
            const std::size_t farRow = row.far * padded;
            std::uint8_t* target = out.data() + y * resampling.stride;
            for (std::size_t x = 0; x < resampling.width; ++x) {
                const Tap& column = columns[x];
                // Windowed first, then blended, as a painter blends the rendered bitmap.
                std::uint32_t upper = greyOf(nearRow + column.near) * (256 - column.weight);
                if (column.weight != 0) {
                    upper += greyOf(nearRow + column.far) * column.weight;
                }
                std::uint32_t value = upper * (256 - row.weight);
                if (row.weight != 0) {
                    std::uint32_t lower = greyOf(farRow + column.near) * (256 - column.weight);
                    if (column.weight != 0) {
                        lower += greyOf(farRow + column.far) * column.weight;
                    }
                    value += lower * row.weight;
                }
                target[x] = static_cast<std::uint8_t>((value + 32768) >> 16);
            }
        }
    });
}

void WindowRenderer::renderResampled(DispatchQueue& queue, const SampleBuffer& buffer, std::size_t imageHeight,
                                     const Resampling& resampling, std::span<std::uint8_t> out) const {
    if (!resampling.fits(out.size())) {
        return;
    }
    const std::size_t rows = resampling.height;
    const std::size_t q = rows / 4;
    const std::size_t starts[] = {0, q, 2 * q, 3 * q, rows};
    DispatchGroup group;
    for (std::size_t part = 0; part < 4; ++part) {
        if (starts[part] == starts[part + 1]) {
            continue;
        }
        group.async(queue,
                    [this, &buffer, imageHeight, &resampling, out, first = starts[part], end = starts[part + 1]] {
                        renderResampledRows(buffer, imageHeight, resampling, first, end, out);
                    });
    }
    group.wait();
}
