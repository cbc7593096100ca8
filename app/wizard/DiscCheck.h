#pragma once

#include "dicom/DiscProbe.h"

#include <cstdint>

// The wizard's disc checks (start-up, the disc-polling timer, the disc pages), all through one
// probe, so that a test can lay out its own machine.
class DiscCheck {
public:
    DiscCheck() = delete;

    static void setProbe(DiscProbe probe);
    // Sets Data.opticalURL to the disc's volume and Data.opticalMount to which mount it is, or
    // both absent, after up to `passes` looks.
    static void findOpticalVolume(std::int64_t passes);
};
