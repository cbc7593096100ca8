#include "viewer/core/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <limits>
#include <optional>

namespace {

template <typename T>
bool fits(std::int64_t low, std::int64_t high) {
    return low >= std::numeric_limits<T>::min() && high <= std::numeric_limits<T>::max();
}

// The nearest whole number to the stored value behind a rescaled value.
double guessOf(double value, double slope, double intercept) {
    // x / 1.0 is x, and a whole number rounds to itself: the common cases skip both.
    const double scaled = slope == 1.0 ? value - intercept : (value - intercept) / slope;
    const bool whole = scaled >= -2147483648.0 && scaled < 4294967296.0 &&
                       scaled == static_cast<double>(static_cast<std::int64_t>(scaled));
    return whole ? scaled : std::nearbyint(scaled);
}

// The stored integer behind a rescaled value, found back and checked bit for bit; nothing
// when there is none within 32 bits.
std::optional<std::int64_t> storedOf(double value, double slope, double intercept) {
    const double guess = guessOf(value, slope, intercept);
    // Beyond 32 bits the doubles stay: no narrower type would hold the samples.
    if (!(guess >= -2147483648.0 && guess < 4294967296.0)) {
        return std::nullopt;
    }
    const auto candidate = static_cast<std::int64_t>(guess);
    if (static_cast<double>(candidate) * slope + intercept != value) {
        return std::nullopt;
    }
    return candidate;
}

// The first sample of each pixel, as the values hold it (0.0 past their end).
struct FirstSamples {
    std::span<const double> values;
    std::size_t samplesPerPixel = 1;
    double operator[](std::size_t pixel) const {
        const std::size_t at = pixel * samplesPerPixel;
        return at < values.size() ? values[at] : 0.0;
    }
};

// The stored integers of every pixel in type T (pad columns 0); every value was checked to
// have one (storedOf), so its guess is it.
template <typename T>
std::vector<T> narrowed(const FirstSamples& first, std::size_t width, std::size_t paddedWidth, std::size_t height,
                        double slope, double intercept) {
    std::vector<T> samples(paddedWidth * height, T{0});
    const std::size_t columns = std::min(width, paddedWidth);
    for (std::size_t row = 0; row < height; ++row) {
        const std::size_t start = row * paddedWidth;
        for (std::size_t column = 0; column < columns; ++column) {
            samples[start + column] = static_cast<T>(static_cast<std::int64_t>(guessOf(first[start + column], slope, intercept)));
        }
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
    const FirstSamples first{values, samplesPerPixel};
    // The stored integers' range, with 0 in it; no copy of them is made until their type is known.
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool exact = slope != 0.0 && std::isfinite(slope) && std::isfinite(intercept);
    // Pad columns render as 0.0 whatever is stored: only the image's own columns count.
    const std::size_t columns = std::min(width, paddedWidth);
    for (std::size_t row = 0; exact && row < height; ++row) {
        const std::size_t start = row * paddedWidth;
        for (std::size_t column = 0; column < columns; ++column) {
            const auto stored = storedOf(first[start + column], slope, intercept);
            if (!stored) {
                exact = false;
                break;
            }
            low = std::min(low, *stored);
            high = std::max(high, *stored);
        }
    }
    const auto store = [&]<typename T>(T) {
        buffer.samples_ =
            std::make_shared<const Storage>(narrowed<T>(first, width, paddedWidth, height, slope, intercept));
        buffer.slope_ = slope;
        buffer.intercept_ = intercept;
    };
    if (exact && fits<std::uint8_t>(low, high)) {
        store(std::uint8_t{});
    } else if (exact && fits<std::int8_t>(low, high)) {
        store(std::int8_t{});
    } else if (exact && fits<std::uint16_t>(low, high)) {
        store(std::uint16_t{});
    } else if (exact && fits<std::int16_t>(low, high)) {
        store(std::int16_t{});
    } else if (exact && fits<std::uint32_t>(low, high)) {
        store(std::uint32_t{});
    } else if (exact && fits<std::int32_t>(low, high)) {
        store(std::int32_t{});
    } else {
        std::vector<double> doubles;
        doubles.reserve(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            doubles.push_back(first[i]);
        }
        buffer.samples_ = std::make_shared<const Storage>(std::move(doubles));
    }
    return buffer;
}

namespace {

// The stored integers of a decoded frame in type T, in rows of paddedWidth (pad columns 0).
template <typename T>
std::vector<T> narrowedStored(std::span<const std::uint16_t> stored, std::int32_t signBit, std::size_t width,
                              std::size_t paddedWidth, std::size_t height) {
    if (width == paddedWidth) {
        // No pad: each sample is written once, with no zeroing pass first.
        const auto samples = stored.first(width * height);
        if (signBit == 0) {
            return std::vector<T>(samples.begin(), samples.end());
        }
        std::vector<T> extended;
        extended.reserve(samples.size());
        for (const std::int32_t pattern : samples) {
            extended.push_back(static_cast<T>(pattern >= signBit ? pattern - 2 * signBit : pattern));
        }
        return extended;
    }
    std::vector<T> samples(paddedWidth * height, T{0});
    const std::size_t columns = std::min(width, paddedWidth);
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint16_t* from = stored.data() + row * width;
        T* to = samples.data() + row * paddedWidth;
        if (signBit == 0) {
            for (std::size_t column = 0; column < columns; ++column) {
                to[column] = static_cast<T>(from[column]);
            }
        } else {
            for (std::size_t column = 0; column < columns; ++column) {
                const std::int32_t pattern = from[column];
                to[column] = static_cast<T>(pattern >= signBit ? pattern - 2 * signBit : pattern);
            }
        }
    }
    return samples;
}

}  // namespace

SampleBuffer SampleBuffer::packStored(std::span<const std::uint16_t> stored, std::int32_t signBit, std::int32_t low,
                                      std::int32_t high, std::size_t width, std::size_t paddedWidth,
                                      std::size_t height, double slope, double intercept) {
    SampleBuffer buffer;
    buffer.width_ = width;
    buffer.paddedWidth_ = paddedWidth;
    buffer.slope_ = slope;
    buffer.intercept_ = intercept;
    if (stored.size() < width * height) {
        return buffer;
    }
    // As pack: the range holds 0, the pad's value.
    const std::int64_t from = std::min<std::int64_t>(low, 0);
    const std::int64_t to = std::max<std::int64_t>(high, 0);
    const auto store = [&]<typename T>(T) {
        buffer.samples_ = std::make_shared<const Storage>(narrowedStored<T>(stored, signBit, width, paddedWidth, height));
    };
    if (fits<std::uint8_t>(from, to)) {
        store(std::uint8_t{});
    } else if (fits<std::int8_t>(from, to)) {
        store(std::int8_t{});
    } else if (fits<std::uint16_t>(from, to)) {
        store(std::uint16_t{});
    } else if (fits<std::int16_t>(from, to)) {
        store(std::int16_t{});
    } else {
        store(std::int32_t{});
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
