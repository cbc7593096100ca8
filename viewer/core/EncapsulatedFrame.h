#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class ImgFile;

// The compressed bytes of one frame of encapsulated pixel data (PS3.5 A.4): the fragments
// that make up that frame, joined when there are several, and the JPEG stream inside them.
class EncapsulatedFrame {
public:
    // frame 0 or 1 is the first frame. Without a fragment list the caller's window
    // [offset, offset + length) is taken, cut to the bytes present.
    EncapsulatedFrame(const ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                      std::optional<std::uint32_t> length, std::int64_t frame);

    EncapsulatedFrame(const EncapsulatedFrame&) = delete;
    EncapsulatedFrame& operator=(const EncapsulatedFrame&) = delete;

    // All bytes of the frame's fragments (empty when the frame cannot be told apart).
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // From the first SOI marker (FF D8, T.81 B.1.1.3) to the end of the frame; empty when
    // there is none. One linear search, no copy.
    std::span<const std::uint8_t> stream() const;

private:
    std::vector<std::uint8_t> joined_;
    std::span<const std::uint8_t> bytes_;
};
