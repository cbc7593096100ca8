/*
 * Reads the SOS segment in stream order: the component count, two bytes per component, then the
 * predictor and point transform fields.
 */
#include "jpeg/ScanHeader.h"

void ScanHeader::read(JPEGStreamCursor& cursor) {
    const std::int64_t length = cursor.readUInt16<ScanHeaderError>();
    numComp = cursor.readByte<ScanHeaderError>();
    for (std::int64_t i = 0; i < numComp; ++i) {
        auto& component = components.emplace_back();
        // Ends the loop early when the count is too large for the length; the exact test needs all
        // fields read.
        if (length < 3 + 2 * i) {
            throw ScanHeaderError("scan header shorter than its components");
        }
        component.scanCompSel = cursor.readByte<ScanHeaderError>();
        const auto selectors = cursor.readByte<ScanHeaderError>();
        component.dcTabSel = selectors >> 4;
        component.acTabSel = selectors & 0x0F;
    }
    selection = cursor.readByte<ScanHeaderError>();
    spectralEnd = cursor.readByte<ScanHeaderError>();
    const auto approximation = cursor.readByte<ScanHeaderError>();
    ah = approximation >> 4;
    al = approximation & 0x0F;
    // Six fixed bytes, length field included, plus two per component: 8 for one component, 12 for
    // three.
    if (length != 6 + 2 * numComp) {
        throw ScanHeaderError("scan header length does not match its components");
    }
}
