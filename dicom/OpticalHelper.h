#pragma once

#include "dicom/DiscProbe.h"
#include "dicom/ScanCancel.h"
#include "dicom/ScanObserver.h"

#include <cstdint>
#include <memory>

// The two sources of DICOM files: the volume of an inserted disc, and the scan of a tree.
class OpticalHelper {
public:
    OpticalHelper() = delete;

    // Sets Data.opticalURL to the disc's volume, or absent. Blocks the calling (main)
    // thread for up to `passes` looks, a second apart.
    static void findOpticalVolume(std::int64_t passes);
    static void findOpticalVolume(std::int64_t passes, const DiscProbe& probe);

    // Starts the scan of Data.fileURL on Data.scanQueue with one reader and returns at
    // once; does nothing while Data.scanned holds or without a source. The observer (may
    // be null) hears the scan's and the reader's notices on the main thread; the cancel
    // token stops the worker between files.
    static void scanFiles(std::shared_ptr<ScanObserver> observer, std::shared_ptr<ScanCancel> cancel = nullptr);
};
