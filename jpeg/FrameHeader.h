#pragma once

#include "jpeg/ComponentSpec.h"
#include "jpeg/JPEGLosslessError.h"
#include "jpeg/JPEGStreamCursor.h"

#include <array>
#include <cstdint>

// The frame (SOFn) segment, T.81 B.2.2.
class FrameHeader {
public:
    class FrameHeaderError : public JPEGLosslessError {
    public:
        using JPEGLosslessError::JPEGLosslessError;
    };

    // Reads the segment that follows the SOFn marker; throws FrameHeaderError.
    void read(JPEGStreamCursor& cursor);

    // Indexed by the component identifier Ci; identifiers the frame does not name stay zero.
    std::array<ComponentSpec, 256> components{};
    std::int64_t dimX = 0;
    std::int64_t dimY = 0;
    std::int64_t numComp = 0;
    std::int64_t precision = 0;
};
