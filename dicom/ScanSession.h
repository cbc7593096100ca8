#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

// The scan's own state: the folder it reads, whether a scan runs or has run, and how many files
// the last one filed. Shared by the scan's worker and the user interface.
struct ScanSession {
    // The source; written on the main thread while no scan runs.
    std::optional<std::filesystem::path> fileURL;
    // The source is a disc's volume: a scan that loses it speaks of the disc. Written with fileURL.
    bool sourceIsDisc = false;
    std::atomic<bool> scanning{false};
    std::atomic<bool> scanned{false};
    std::atomic<std::int64_t> filesToUpload{0};
};
