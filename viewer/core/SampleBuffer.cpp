#include "viewer/core/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <limits>

namespace {

template <typename T>
bool fits(std::int64_t low, std::int64_t high) {
    return low >= std::numeric_limits<T>::min() && high <= std::numeric_limits<T>::max();
}

template <typename T>
std::vector<T> narrowed(const std::vector<std::int64_t>& stored) {
    std::vector<T> samples(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        samples[i] = static_cast<T>(stored[i]);
    }
    return samples;
}

}  // namespace

SampleBuffer SampleBuffer::pack(std::span<const double> values, std::size_t samplesPerPixel, std::size_t width,
                                std::size_t paddedWidth, std::size_t height, double slope, double intercept) {
    SampleBuffer buffer;
    buffer.width_ = width;
    buffer.paddedWidth_ = paddedWidth;
    const std::size_t pixels = paddedWidth * height;
    std::vector<double> first(pixels, 0.0);
    for (std::size_t i = 0; i < pixels && i * samplesPerPixel < values.size(); ++i) {
        first[i] = values[i * samplesPerPixel];
    }
    // The stored integer behind each value, found back and checked bit for bit.
    std::vector<std::int64_t> stored(pixels, 0);
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool exact = slope != 0.0 && std::isfinite(slope) && std::isfinite(intercept);
    for (std::size_t i = 0; exact && i < pixels; ++i) {
        if (i % paddedWidth >= width) {
            continue;  // pad columns render as 0.0 whatever is stored
        }
        const double guess = std::nearbyint((first[i] - intercept) / slope);
        // Beyond 32 bits the doubles stay: no narrower type would hold the samples.
        if (!(guess >= -2147483648.0 && guess < 4294967296.0)) {
            exact = false;
            break;
        }
        const auto candidate = static_cast<std::int64_t>(guess);
        if (static_cast<double>(candidate) * slope + intercept != first[i]) {
            exact = false;
            break;
        }
        stored[i] = candidate;
        low = std::min(low, candidate);
        high = std::max(high, candidate);
    }
    if (!exact) {
        buffer.samples_ = std::make_shared<const Storage>(std::move(first));
        return buffer;
    }
    buffer.slope_ = slope;
    buffer.intercept_ = intercept;
    if (fits<std::uint8_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::uint8_t>(stored));
    } else if (fits<std::int8_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::int8_t>(stored));
    } else if (fits<std::uint16_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::uint16_t>(stored));
    } else if (fits<std::int16_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::int16_t>(stored));
    } else if (fits<std::uint32_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::uint32_t>(stored));
    } else if (fits<std::int32_t>(low, high)) {
        buffer.samples_ = std::make_shared<const Storage>(narrowed<std::int32_t>(stored));
    } else {
        buffer.samples_ = std::make_shared<const Storage>(std::move(first));
        buffer.slope_ = 1.0;
        buffer.intercept_ = 0.0;
    }
    return buffer;
}

const SampleBuffer::Storage& SampleBuffer::storage() const {
    static const Storage empty;
    return samples_ ? *samples_ : empty;
}

bool operator==(const SampleBuffer& a, const SampleBuffer& b) {
    return a.storage() == b.storage() && a.slope_ == b.slope_ && a.intercept_ == b.intercept_ &&
           a.width_ == b.width_ && a.paddedWidth_ == b.paddedWidth_;
}

std::size_t SampleBuffer::pixelCount() const {
    return std::visit([](const auto& samples) { return samples.size(); }, storage());
}

std::size_t SampleBuffer::byteSize() const {
    return std::visit([](const auto& samples) { return samples.size() * sizeof(samples[0]); }, storage());
}

double SampleBuffer::value(std::size_t pixel) const {
    if (paddedWidth_ == 0 || pixel % paddedWidth_ >= width_) {
        return 0.0;
    }
    return std::visit(
        [&](const auto& samples) {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            if constexpr (std::is_same_v<T, double>) {
                return samples[pixel];
            } else {
                return static_cast<double>(samples[pixel]) * slope_ + intercept_;
            }
        },
        storage());
}
