#include "dicom/OpticalHelper.h"

#include "dicom/Data.h"

void OpticalHelper::findOpticalVolume(std::int64_t passes) { findOpticalVolume(passes, DiscProbe()); }

void OpticalHelper::findOpticalVolume(std::int64_t passes, const DiscProbe& probe) {
    sharedData().opticalURL = probe.findOpticalVolume(passes);
}
