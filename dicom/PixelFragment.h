#pragma once

#include <cstdint>

// One item of encapsulated pixel data: where its bytes start (just after the 8-byte item
// header) and how many there are.
struct PixelFragment {
    std::int64_t offset = 0;
    std::uint32_t length = 0;

    bool operator==(const PixelFragment&) const = default;
};
