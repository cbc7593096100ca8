#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class DispatchQueue;
class SampleBuffer;

// Maps rescaled samples through a window (centre and width in rescaled units) to grey levels
// 0 to 255: at or above the top 255, at or below the bottom 0, linear in between.
class WindowRenderer {
public:
    WindowRenderer(std::int64_t center, std::int64_t width, std::int64_t bitDepth);

    std::uint8_t grey(double sample) const { return grey(sample, low_, high_, scale_); }

    static std::uint8_t grey(double sample, double low, double high, double scale) {
        if (sample >= high) {
            return 255;
        }
        if (sample <= low) {
            return 0;
        }
        // Written so that NaN (a NaN sample or scale) falls through to 0 and nothing out of
        // range is ever converted: x in [255, 256) truncates to 255 anyway.
        const double x = (sample - low) * scale;
        if (x >= 255.0) {
            return 255;
        }
        return x >= 0.0 ? static_cast<std::uint8_t>(x) : 0;
    }

    // Pixels first to first + out.size() - 1; pixel k is samples[k * samplesPerPixel].
    void renderRange(std::span<const double> samples, std::size_t samplesPerPixel, std::size_t first,
                     std::span<std::uint8_t> out) const;

    // All pixels in one loop on the calling thread: the reference for the parallel form.
    void renderSerial(std::span<const double> samples, std::size_t samplesPerPixel,
                      std::span<std::uint8_t> pixels) const;

    // The same result in four parts run on the queue while the caller waits. The queue's
    // tasks must never wait on anything, so that the parts always start (see RenderQueue).
    void renderInParts(DispatchQueue& queue, std::span<const double> samples, std::size_t samplesPerPixel,
                       std::span<std::uint8_t> pixels) const;

    // The same for the samples a loaded image keeps: pixel k is buffer.value(k), pad columns
    // 0.0. The bytes are those of the doubles the buffer was packed from.
    void renderRange(const SampleBuffer& buffer, std::size_t first, std::span<std::uint8_t> out) const;
    void renderSerial(const SampleBuffer& buffer, std::span<std::uint8_t> pixels) const;
    void renderInParts(DispatchQueue& queue, const SampleBuffer& buffer, std::span<std::uint8_t> pixels) const;

    // Where each output pixel of a resampled rendering looks in the image: output pixel
    // (x, y) shows the image at (left + (x + 0.5) * stepX, top + (y + 0.5) * stepY), in pixels
    // from the picture's top-left corner (stored row order), interpolated between the four
    // nearest pixel centres. With steps of 1 and whole-pixel offsets every output pixel is
    // one image pixel, exactly as the full rendering gives it.
    struct Resampling {
        double left = 0;
        double top = 0;
        double stepX = 1;
        double stepY = 1;
        std::size_t width = 0;
        std::size_t height = 0;
        // Output pixels from one output row to the next.
        std::size_t stride = 0;

        // Whether an output of outSize pixels holds every row.
        bool fits(std::size_t outSize) const;
    };

    // The 32-bit pixel each grey is shown as (an identity ramp gives the greys themselves).
    using Palette = std::array<std::uint32_t, 256>;

    // Renders only what a view shows, at the view's resolution, straight into the view's
    // 32-bit pixels: the cost follows the view's size, not the image's. Rows are split into
    // four parts run on the queue while the caller waits, or rendered on the calling thread
    // when there are too few pixels to share out. Nothing when out is too small for the
    // resampling or the buffer holds no rows of imageHeight.
    void renderResampled(DispatchQueue& queue, const SampleBuffer& buffer, std::size_t imageHeight,
                         const Resampling& resampling, const Palette& palette, std::span<std::uint32_t> out) const;

    double low() const { return low_; }
    double high() const { return high_; }
    double scale() const { return scale_; }

private:
    double low_;
    double high_;
    double scale_;
};
