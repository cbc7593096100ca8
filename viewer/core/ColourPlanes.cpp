/*
 * Copies one plane at a time into a new buffer, spreading its samples one pixel's width apart.
 */
#include "viewer/core/ColourPlanes.h"

#include <algorithm>

std::optional<std::vector<std::uint8_t>> ColourPlanes::byPixel(std::span<const std::uint8_t> frame,
                                                               std::size_t pixels, std::size_t samplesPerPixel,
                                                               std::size_t bytesPerSample) {
    std::size_t planeBytes = 0;
    std::size_t frameBytes = 0;
    // The products are checked before the size is compared: a wrapped product could look small
    // enough and let the loops read past the frame.
    if (__builtin_mul_overflow(pixels, bytesPerSample, &planeBytes) ||
        __builtin_mul_overflow(planeBytes, samplesPerPixel, &frameBytes) || frame.size() < frameBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> interleaved(frameBytes);
    const std::size_t pixelBytes = samplesPerPixel * bytesPerSample;
    // With 2 pixels of 3 one-byte samples, sample 1 is read from bytes 2 and 3 and written to
    // bytes 1 and 4.
    for (std::size_t sample = 0; sample < samplesPerPixel; ++sample) {
        const std::uint8_t* source = frame.data() + sample * planeBytes;
        std::uint8_t* target = interleaved.data() + sample * bytesPerSample;
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            std::copy_n(source, bytesPerSample, target);
            source += bytesPerSample;
            target += pixelBytes;
        }
    }
    return interleaved;
}
