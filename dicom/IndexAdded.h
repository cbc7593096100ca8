#pragma once

#include <cstdint>

// Result of a find-or-append look-up: the position of the record and whether it was appended.
struct IndexAdded {
    std::int64_t index = -1;
    bool added = false;

    bool operator==(const IndexAdded&) const = default;
};
