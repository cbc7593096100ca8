#pragma once

#include <cstdint>

// One number for a tag: the group in the low 16 bits, the element in the high 16 bits.
constexpr std::uint32_t tagNumber(std::uint16_t group, std::uint16_t element) {
    return static_cast<std::uint32_t>(group) | (static_cast<std::uint32_t>(element) << 16);
}

constexpr std::uint16_t tagGroupOf(std::uint32_t tag) {
    return static_cast<std::uint16_t>(tag & 0xFFFF);
}

constexpr std::uint16_t tagElementOf(std::uint32_t tag) {
    return static_cast<std::uint16_t>(tag >> 16);
}
