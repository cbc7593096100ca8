#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Just enough of an explicit VR little endian DICOM file for the decoder's tests: the image
// geometry and the pixel data, native or as the concatenated fragments of encapsulated data.
class JPEGFixtureFile {
public:
    // Throws std::runtime_error when the file is not such a file.
    static JPEGFixtureFile read(const std::filesystem::path& path);

    // The native pixel data as samples (8- or 16-bit words), interleaved when samplesPerPixel > 1.
    std::vector<std::uint16_t> nativeSamples() const;

    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::int64_t bitsAllocated = 0;
    std::int64_t bitsStored = 0;
    std::int64_t samplesPerPixel = 1;
    bool encapsulated = false;
    // Native pixel bytes, or the JPEG stream of the first frame when encapsulated.
    std::vector<std::uint8_t> pixelData;
};
