#pragma once

#include <cstdint>
#include <string>

// A VR code is the VR's two ASCII letters packed into 16 bits, first letter in the low byte:
// "SQ" is 0x5153.
constexpr std::uint16_t vrCodeOf(const char (&letters)[3]) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(letters[0]) |
                                      (static_cast<unsigned char>(letters[1]) << 8));
}

// The two letters of a VR code, for display and logs.
inline std::string vrText(std::uint16_t code) {
    return {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
}
