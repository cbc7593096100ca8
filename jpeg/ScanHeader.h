#pragma once

#include "jpeg/JPEGLosslessError.h"
#include "jpeg/JPEGStreamCursor.h"
#include "jpeg/ScanComponent.h"

#include <cstdint>
#include <vector>

// The scan (SOS) segment, T.81 B.2.3. Selectors are range-checked by the decoder when it sets
// up the scan, not here.
class ScanHeader {
public:
    class ScanHeaderError : public JPEGLosslessError {
    public:
        using JPEGLosslessError::JPEGLosslessError;
    };

    // Reads the segment that follows the SOS marker; throws ScanHeaderError.
    void read(JPEGStreamCursor& cursor);

    std::int64_t ah = 0;
    // Pt, the point transform of a lossless scan (T.81 H.1.2.1).
    std::int64_t al = 0;
    std::int64_t numComp = 0;
    // Ss: the predictor selection value of a lossless scan.
    std::int64_t selection = 0;
    std::int64_t spectralEnd = 0;
    std::vector<ScanComponent> components;
};
