#pragma once

#include <cstdint>

// One frame component of the SOF segment (T.81 B.2.2).
class ComponentSpec {
public:
    std::int64_t hSamp = 0;
    std::int64_t quantTableSel = 0;
    std::int64_t vSamp = 0;
};
