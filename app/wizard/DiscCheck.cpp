/*
 * Looks for a disc through one replaceable probe and records the result in the shared Data.
 */
#include "app/wizard/DiscCheck.h"

#include "app/Data.h"

#include <utility>

namespace {

// Main thread only.
DiscProbe& probe() {
    static DiscProbe machine;
    return machine;
}

}  // namespace

void DiscCheck::setProbe(DiscProbe newProbe) {
    probe() = std::move(newProbe);
}

void DiscCheck::findOpticalVolume(std::int64_t passes) {
    Data& data = sharedData();
    const std::optional<OpticalVolume> volume = probe().findOpticalDisc(passes);
    if (!volume) {
        // Mount point and identity are cleared together, so that neither outlives a disc that is
        // gone.
        data.opticalURL.reset();
        data.opticalMount.reset();
        return;
    }
    data.opticalURL = volume->mountPoint;
    data.opticalMount = volume->mountIdentity;
}
