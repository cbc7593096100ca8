#pragma once

#include "dicom/TagInfo.h"

#include <cstdint>
#include <span>

// What the scan saw of a file, so that the run, which reads the file again, can tell whether it
// still is that file before it trusts the recorded positions: the size, and a hash of every byte
// outside the pixel data's value (the preamble, the file meta group and every element whose
// position the rewrite copies from). The pixel values are left out: they decide no position, and
// hashing them would cost a pass over the largest part of every file.
class SourceFingerprint {
public:
    // pixelData: the file's top-level Pixel Data record, or nullptr when it has none.
    static SourceFingerprint of(std::span<const std::uint8_t> bytes, const TagInfo* pixelData);

    bool operator==(const SourceFingerprint&) const = default;

    std::uint64_t size = 0;
    std::uint64_t hash = 0;
};
