#pragma once

#include <cstdint>
#include <string_view>

// One constant row of the data dictionary. A row of a repeating group (only 60xx) has
// group 0 and names its range by the pattern instead.
struct DictionaryRow {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::string_view vr;
    std::string_view name;
    std::string_view groupPattern = {};
};
