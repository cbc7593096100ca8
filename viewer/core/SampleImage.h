#pragma once

#include "viewer/core/SampleBuffer.h"

#include <cstdint>
#include <vector>

// The rescaled samples of one frame as the stacks keep them: rows of padded width, samples of
// a pixel consecutive, pad columns 0.0; with the frame's extremes and its own sample format.
struct SampleImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t samplesPerPixel = 1;
    std::uint32_t rawCapacity = 0;
    std::vector<double> values;
    // The samples packed for the stacks (PixelReader::readPacked), in place of values.
    SampleBuffer packed;
    std::int64_t highValue = 0;
    std::int64_t lowValue = 0;
    // The rescale the values were made with.
    double slope = 1.0;
    double intercept = 0.0;
    // False for encapsulated data that could not be decoded: the values are all 0.0, a
    // picture of nothing.
    bool decoded = true;
};
