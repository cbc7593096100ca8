#pragma once

#include <cstdint>

// One scan component of the SOS segment (T.81 B.2.3).
class ScanComponent {
public:
    std::int64_t acTabSel = 0;
    std::int64_t dcTabSel = 0;
    // Cs: the frame component identifier, an index into FrameHeader::components.
    std::int64_t scanCompSel = 0;
};
