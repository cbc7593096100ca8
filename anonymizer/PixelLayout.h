#pragma once

#include <cstdint>

// How the samples of one frame lie in memory.
struct PixelLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerSample = 0;
    std::int64_t samplesPerPixel = 1;
    bool bigEndian = false;
    // Each sample's plane follows the other within a frame, rather than a pixel's samples
    // standing together.
    bool colourByPlane = false;

    std::int64_t frameSize() const { return width * height * bytesPerSample * samplesPerPixel; }
};
