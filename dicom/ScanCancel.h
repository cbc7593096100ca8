#pragma once

#include <atomic>

// Asks a running folder scan to stop; the worker looks at it between files.
class ScanCancel {
public:
    void cancel() { requested.store(true); }
    bool cancelled() const { return requested.load(); }

private:
    std::atomic<bool> requested{false};
};
