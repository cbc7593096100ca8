#include "dicom/SourceFingerprint.h"

#include <algorithm>
#include <cstring>

namespace {

// A word-at-a-time multiplicative hash: it only has to notice a changed file, not resist one
// built to collide.
class Hash {
public:
    void add(std::span<const std::uint8_t> bytes) {
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        if (at < bytes.size()) {
            std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
        }
        mix(tail ^ (static_cast<std::uint64_t>(bytes.size() - at) << 56));
    }

    std::uint64_t value() const { return state_; }

private:
    void mix(std::uint64_t word) {
        state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ull;
        state_ ^= state_ >> 29;
    }

    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace

SourceFingerprint SourceFingerprint::of(std::span<const std::uint8_t> bytes, const TagInfo* pixelData) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // The pixel value runs from just after the length field (the first fragment's item tag for
    // encapsulated data) to the end of the element.
    std::int64_t skipFrom = size;
    std::int64_t skipTo = size;
    if (pixelData) {
        skipFrom = std::clamp<std::int64_t>(pixelData->lengthPosition + 4, 0, size);
        skipTo = std::clamp<std::int64_t>(pixelData->tagPosition + pixelData->totalLength, skipFrom, size);
    }
    Hash hash;
    hash.add(bytes.first(static_cast<std::size_t>(skipFrom)));
    hash.add(bytes.subspan(static_cast<std::size_t>(skipTo)));
    return {static_cast<std::uint64_t>(bytes.size()), hash.value()};
}
