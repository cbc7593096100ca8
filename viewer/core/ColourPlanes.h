#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A colour-by-plane frame (Planar Configuration 1) holds every pixel's first sample, then
// every pixel's second sample, and so on. The unpacking reads samples by pixel, so such a
// frame is rearranged first.
class ColourPlanes {
public:
    // The frame's samples with the samples of each pixel consecutive: sample s of pixel p
    // moves from byte (s x pixels + p) x bytesPerSample to (p x samplesPerPixel + s) x
    // bytesPerSample. Nothing when frame holds fewer than pixels x samplesPerPixel x
    // bytesPerSample bytes or that count overflows; bytes past it are ignored.
    static std::optional<std::vector<std::uint8_t>> byPixel(std::span<const std::uint8_t> frame, std::size_t pixels,
                                                            std::size_t samplesPerPixel, std::size_t bytesPerSample);
};
