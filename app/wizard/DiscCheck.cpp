#include "app/wizard/DiscCheck.h"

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
    OpticalHelper::findOpticalVolume(passes, probe());
}
