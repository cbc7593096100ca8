#pragma once

#include <cstdint>
#include <string>

// Writers of small explicit VR little endian files for the benchmarks' fixtures.
namespace benchfixture {

inline void putWord(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// One element in explicit VR little endian (PS3.5 7.1.2); values padded to even length.
inline void element(std::string& out, std::uint16_t group, std::uint16_t item, const std::string& vr,
                    std::string value) {
    if (value.size() % 2 != 0) {
        value.push_back(vr == "UI" ? '\0' : ' ');
    }
    putWord(out, group, 2);
    putWord(out, item, 2);
    out += vr;
    if (vr == "OB" || vr == "OW") {
        putWord(out, 0, 2);
        putWord(out, static_cast<std::uint32_t>(value.size()), 4);
    } else {
        putWord(out, static_cast<std::uint32_t>(value.size()), 2);
    }
    out += value;
}

inline std::string us(std::uint16_t value) {
    std::string text;
    putWord(text, value, 2);
    return text;
}

}  // namespace benchfixture
