#pragma once

#include <cstdint>
#include <vector>

// The decoded samples of one JPEG lossless stream with the frame's geometry.
class JPEGLosslessImage {
public:
    std::int64_t width = 0;
    std::int64_t height = 0;
    // P of the frame, in bits.
    std::int64_t precision = 0;
    // One list per component (one for a one-component scan, else three), each width * height
    // samples row by row; positions the stream did not cover hold 0.
    std::vector<std::vector<std::uint16_t>> components;
};
