#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One row of the data dictionary: an element of one group, or of a repeating group
// range (60xx). Every row has either `group` or both `groupLow` and `groupHigh`.
class DICOMTag {
public:
    DICOMTag(std::uint16_t group, std::uint16_t item, std::string VR, std::string desc);
    // A row of a repeating group: each lower-case x of the pattern stands for any hex
    // digit, so "60xx" covers the groups 6000 to 60FF.
    DICOMTag(std::string_view groupPattern, std::uint16_t item, std::string VR, std::string desc);

    // The group that keys the row's run: its group, or the low end of its range.
    std::uint16_t groupKey() const { return group ? *group : groupLow.value_or(0); }

    std::optional<std::uint16_t> group;
    std::optional<std::uint16_t> groupLow;
    std::optional<std::uint16_t> groupHigh;
    std::uint16_t item = 0;
    std::string VR;    // as the registry writes it: "UL", "US or SS", or empty
    std::string desc;  // the element's name, UTF-8
};
