#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

// The samples one loaded image keeps for rendering: the first sample of each pixel (the only
// one that reaches the screen), in rows of padded width, stored in the narrowest integer type
// that holds them with the rescale applied when rendering. A 16-bit slice so takes 2 bytes
// a pixel instead of 8 per sample as rescaled doubles. Pad columns render as 0.0.
//
// Packing is checked to be exact: every kept value v must come back bit for bit as
// stored x slope + intercept, the very expression the reading used; otherwise (odd slopes,
// samples wider than 32 bits) the rescaled doubles are kept as they are. The rendered bytes
// are therefore always those of the doubles.
//
// Copies share the samples, which never change once packed: a render can keep an image's
// samples alive while the stacks that held them move on.
class SampleBuffer {
public:
    SampleBuffer() = default;

    // values: rescaled samples as read (samplesPerPixel per pixel, rows of paddedWidth pixels).
    static SampleBuffer pack(std::span<const double> values, std::size_t samplesPerPixel, std::size_t width,
                             std::size_t paddedWidth, std::size_t height, double slope, double intercept);

    // stored: the stored integer of the first sample of each pixel, width x height row by row
    // without pad, as bit patterns that signBit (0: unsigned) sign-extends; low and high their
    // range once extended. Each renders as stored x slope + intercept, as the doubles made
    // from it would (slope finite and not 0), so no check is needed and no doubles are made.
    static SampleBuffer packStored(std::span<const std::uint16_t> stored, std::int32_t signBit, std::int32_t low,
                                   std::int32_t high, std::size_t width, std::size_t paddedWidth, std::size_t height,
                                   double slope, double intercept);

    std::size_t pixelCount() const;
    // The memory the samples take.
    std::size_t byteSize() const;
    // The value pixel i renders from.
    double value(std::size_t pixel) const;

    // Calls visit(samples, slope, intercept) with the samples in their own type.
    template <typename Visit>
    void visit(Visit&& visit) const {
        std::visit([&](const auto& samples) { visit(std::span(samples), slope_, intercept_); }, storage());
    }

    std::size_t width() const { return width_; }
    std::size_t paddedWidth() const { return paddedWidth_; }
    // Whether both are copies of one packing (not merely equal samples).
    bool sharesSamples(const SampleBuffer& other) const { return samples_ && samples_ == other.samples_; }

    friend bool operator==(const SampleBuffer& a, const SampleBuffer& b);

private:
    using Storage = std::variant<std::vector<std::uint8_t>, std::vector<std::int8_t>, std::vector<std::uint16_t>,
                                 std::vector<std::int16_t>, std::vector<std::uint32_t>, std::vector<std::int32_t>,
                                 std::vector<double>>;

    // Empty storage for a buffer that was never packed.
    const Storage& storage() const;

    std::shared_ptr<const Storage> samples_;
    double slope_ = 1.0;
    double intercept_ = 0.0;
    std::size_t width_ = 0;
    std::size_t paddedWidth_ = 0;
};
