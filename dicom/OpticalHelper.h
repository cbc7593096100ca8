#pragma once

#include "dicom/DiscProbe.h"
#include "dicom/FolderScan.h"
#include "dicom/ScanCancel.h"
#include "dicom/ScanObserver.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class DICOMFileReader;
class DispatchQueue;
class PatientTree;
struct ScanSession;

// The two sources of DICOM files: the volume of an inserted disc, and the scan of a tree.
class OpticalHelper {
public:
    OpticalHelper() = delete;

    // The disc's volume, or absent. Blocks the calling (main) thread for up to `passes` looks,
    // a second apart.
    static std::optional<std::filesystem::path> findOpticalVolume(std::int64_t passes);
    static std::optional<std::filesystem::path> findOpticalVolume(std::int64_t passes, const DiscProbe& probe);

    // Starts the scan of the session's source on the queue with one reader filing into the tree,
    // and returns at once; does nothing while the session has scanned or without a source. The
    // tree and the session outlive the scan. The observer (may be null) hears the scan's and the
    // reader's notices on the main thread; the cancel token stops the worker between files.
    static void scanFiles(PatientTree& tree, ScanSession& session, DispatchQueue& queue,
                          std::shared_ptr<ScanObserver> observer, std::shared_ptr<ScanCancel> cancel = nullptr);

    // The scan's reading of one file through the reader: filed or not, or why it could not be read.
    static FolderScan::ReadFile readingWith(std::shared_ptr<DICOMFileReader> reader);
};
