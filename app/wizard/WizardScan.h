#pragma once

#include <cstdint>
#include <memory>

class ScanPageObserver;

// The wizard's one scan at a time. A scan that is asked to stop ends after its current file;
// the main thread never waits for it. A scan asked for meanwhile starts once the running one
// has ended, so two scans never fill the same tree.
class WizardScan {
public:
    WizardScan() = delete;

    // Starts the scan of Data.fileURL (nothing while Data.scanned or Data.runInProgress holds).
    // With a scan still running, stops it and starts the new one when it has ended.
    static void start();

    // Stops the running scan, if any. With emptyTree, whatever it files before it stops is
    // emptied when it has ended. A stopped scan leaves its source marked not scanned.
    static void stop(bool emptyTree);

    // A scan was started and has not ended yet.
    static bool active();

    // The number of scans started so far: a tree that was checked under one number may have
    // been refilled under another.
    static std::uint64_t generation();

    // Called by a scan's observer on the main thread when its scan has ended.
    static void ended(const ScanPageObserver& scan);

private:
    static void startNow();
};
