/*
 * Parses a JPEG frame header from the cursor, checking the declared segment length against the
 * component count as it goes. Fields are assigned while reading, so after a throw the object may
 * be partly filled and should not be used.
 */
#include "jpeg/FrameHeader.h"

void FrameHeader::read(JPEGStreamCursor& cursor) {
    const std::int64_t length = cursor.readUInt16<FrameHeaderError>();
    precision = cursor.readByte<FrameHeaderError>();
    dimY = cursor.readUInt16<FrameHeaderError>();
    dimX = cursor.readUInt16<FrameHeaderError>();
    numComp = cursor.readByte<FrameHeaderError>();
    if (numComp == 0) {
        throw FrameHeaderError("frame without components");
    }
    if (length < 8) {
        throw FrameHeaderError("frame header length below 8");
    }
    for (std::int64_t i = 1; i <= numComp; ++i) {
        const auto identifier = cursor.readByte<FrameHeaderError>();
        // Refuses a component before its last two bytes are read: the first needs a length above
        // 9.
        if (8 + 3 * (i - 1) + 1 >= length) {
            throw FrameHeaderError("frame header shorter than its components");
        }
        const auto sampling = cursor.readByte<FrameHeaderError>();
        const auto quantTable = cursor.readByte<FrameHeaderError>();
        // One byte holds both factors: 0x21 gives hSamp 2 and vSamp 1.
        components[identifier] = ComponentSpec{sampling >> 4, quantTable, sampling & 0x0F};
        const bool last = i == numComp;
        // The length must match exactly at the last component: three need 8 + 9 = 17.
        if ((last && 8 + 3 * numComp != length) || (!last && 8 + 3 * i > length)) {
            throw FrameHeaderError("frame header length does not match its components");
        }
    }
}
