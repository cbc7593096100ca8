#pragma once

#include "viewer/core/SampleExtremes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// How one stored sample is encoded.
struct SampleFormat {
    std::size_t bytesPerSample = 2;  // Bits Allocated / 8, truncated; 0 to 8
    bool isSigned = false;
    bool bigEndian = false;
};

// Where the samples of one frame go: rows of paddedWidth pixels of samplesPerPixel values.
struct SampleLayout {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t samplesPerPixel = 1;
    std::size_t paddedWidth = 0;

    std::size_t valueCount() const { return paddedWidth * height * samplesPerPixel; }
    std::size_t frameBytes(std::size_t bytesPerSample) const {
        return width * height * samplesPerPixel * bytesPerSample;
    }
};

struct Rescale {
    double slope = 1.0;
    double intercept = 0.0;
};

// Turns the stored samples of one uncompressed frame into rescaled doubles.
class PixelUnpacker {
public:
    // The stored integer of one sample (bytes in file order). Signed samples are
    // sign-extended from their full width (8-bit FF is -1, 32-bit keeps all 32 bits).
    static std::int64_t storedValue(std::span<const std::uint8_t> sample, SampleFormat format);

    // frame holds exactly layout.frameBytes(bytesPerSample) bytes (the caller checked the
    // file); values holds layout.valueCount() doubles. Samples of a pixel are consecutive
    // (a colour-by-plane frame is rearranged first, ColourPlanes); pad columns are written as 0.0 and do not
    // count as samples. With 0 bytes per sample nothing is read and every value is the
    // intercept.
    static void unpackPixels(std::span<const std::uint8_t> frame, SampleFormat format, const SampleLayout& layout,
                             Rescale rescale, std::span<double> values, SampleExtremes& extremes);
};
