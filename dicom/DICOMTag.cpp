/*
 * Builds rows of the data dictionary; a row for a repeating group gets its range by filling each x
 * of the pattern with 0 and then with F, and parsing both texts as hex.
 */
#include "dicom/DICOMTag.h"

#include <algorithm>
#include <utility>

namespace {

std::optional<unsigned> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// Reads the hex number at the start of the text; no leading digit, or a number too wide
// for a group, reads as 0.
std::uint16_t leadingHexGroup(std::string_view text) {
    unsigned value = 0;
    for (const char c : text) {
        const auto digit = hexDigitValue(c);
        if (!digit) {
            break;
        }
        // Checking the range after each digit keeps this far from overflow however long the text
        // is.
        value = value * 16 + *digit;
        if (value > 0xFFFF) {
            return 0;
        }
    }
    return static_cast<std::uint16_t>(value);
}

// Only a lower-case x is replaced; an upper-case X would stay and end the hex parse, so "60XX"
// gives 0x60 for both ends.
std::string replacingX(std::string_view pattern, char digit) {
    std::string text(pattern);
    std::replace(text.begin(), text.end(), 'x', digit);
    return text;
}

}  // namespace

DICOMTag::DICOMTag(std::uint16_t group, std::uint16_t item, std::string VR, std::string desc)
    : group(group), item(item), VR(std::move(VR)), desc(std::move(desc)) {}

// "60xx" becomes "6000" and "60FF", so 0x6000 and 0x60FF; group stays absent, which makes
// groupKey() return groupLow.
DICOMTag::DICOMTag(std::string_view groupPattern, std::uint16_t item, std::string VR, std::string desc)
    : groupLow(leadingHexGroup(replacingX(groupPattern, '0'))),
      groupHigh(leadingHexGroup(replacingX(groupPattern, 'F'))),
      item(item),
      VR(std::move(VR)),
      desc(std::move(desc)) {}
