#include "app/wizard/DiscCheck.h"

#include "app/Data.h"
#include "dicom/OpticalHelper.h"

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
    sharedData().opticalURL = OpticalHelper::findOpticalVolume(passes, probe());
}
