#include "viewer/core/WindowRenderer.h"

#include "viewer/core/Saturating.h"

#include "platform/DispatchGroup.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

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

void WindowRenderer::renderInParts(DispatchQueue& queue, std::span<const double> samples, std::size_t samplesPerPixel,
                                   std::span<std::uint8_t> pixels) const {
    // Four parts, the last taking the remainder; each writes only its own range of pixels.
    const std::size_t n = pixels.size();
    const std::size_t q = n / 4;
    const std::size_t starts[] = {0, q, 2 * q, 3 * q, n};
    DispatchGroup group;
    for (std::size_t part = 0; part < 4; ++part) {
        const auto range = pixels.subspan(starts[part], starts[part + 1] - starts[part]);
        group.async(queue, [this, samples, samplesPerPixel, first = starts[part], range] {
            renderRange(samples, samplesPerPixel, first, range);
        });
    }
    group.wait();
}
