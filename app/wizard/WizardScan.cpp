#include "app/wizard/WizardScan.h"

#include "app/wizard/ScanPageObserver.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "dicom/OpticalHelper.h"

#include <optional>

namespace {

struct ScanState {
    std::shared_ptr<ScanPageObserver> current;
    bool startPending = false;
    std::uint64_t generation = 0;
};

// Main thread only.
ScanState& scanState() {
    static ScanState state;
    return state;
}

}  // namespace

void WizardScan::start() {
    // A run is writing the tree's files: a scan would refill the tree under it.
    if (sharedData().runInProgress) {
        return;
    }
    ScanState& state = scanState();
    if (state.current) {
        // Unless the running scan covers the source asked for, it makes way for the new one.
        if (!state.current->stopped() && sharedData().scanned) {
            return;
        }
        state.current->stop(false);
        state.startPending = true;
        return;
    }
    startNow();
}

void WizardScan::startNow() {
    Data& data = sharedData();
    if (data.runInProgress || data.scanned || !data.fileURL || data.fileURL->empty()) {
        return;
    }
    auto observer = std::make_shared<ScanPageObserver>();
    ScanState& state = scanState();
    state.current = observer;
    ++state.generation;
    // Every road to a disc's scan looks at the drive just before it, so opticalMount is the mount
    // this scan reads; what the timer looks at later was never scanned.
    data.fileMount = data.fileURL == data.opticalURL ? data.opticalMount : std::nullopt;
    data.scan.sourceIsDisc = data.fileMount.has_value();
    OpticalHelper::scanFiles(data.patientTree, data.scan, *data.scanQueue, observer, observer->cancel);
}

void WizardScan::stop(bool emptyTree) {
    ScanState& state = scanState();
    state.startPending = false;
    if (state.current) {
        state.current->stop(emptyTree);
    }
}

bool WizardScan::active() {
    return scanState().current != nullptr;
}

std::uint64_t WizardScan::generation() {
    return scanState().generation;
}

void WizardScan::ended(const ScanPageObserver& scan) {
    ScanState& state = scanState();
    if (state.current.get() != &scan) {
        return;
    }
    const auto finished = std::move(state.current);
    if (finished->stopped()) {
        sharedData().scanned = false;
        if (finished->emptiesTree()) {
            WizardState::emptyPatientTree();
        }
    }
    if (state.startPending) {
        state.startPending = false;
        startNow();
    }
}
