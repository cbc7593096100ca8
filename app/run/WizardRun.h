#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class communications;

// The wizard's one run at a time, on page 6. Pages hand over to it through the navigator's
// signals; Data.runInProgress is set for the whole run, during which page 3 stays inert and no
// scan starts. Main thread only; the passes themselves run on Data.scanQueue.
class WizardRun {
public:
    WizardRun() = delete;

    // Why no run starts while a scan fills the tree.
    static constexpr const char* scanningRefusal =
        "The images are still being scanned. Please start again when the scan has finished.";

    enum class Clearing {
        // Everything the user entered back to its start value (Reset).
        resetSession,
        // Only the patients; the answers stay for another source (Another).
        clearPatients
    };

    // Page 5d's Start passed: page 6 replaces page 5d and the run starts through `client`.
    static void handOverMainRun(std::shared_ptr<communications> client);
    // A second-opinion login passed: page 6 replaces page 5c and the upload starts.
    static void handOverSecondOpinionRun();

    // Starts the run with its retries on Data.scanQueue through `client`, which it keeps for
    // all its passes. Takes the options and the new-identity texts now, on the main thread.
    static void runAnonymization(std::shared_ptr<communications> client);
    // The second-opinion upload through Data.comm, with the same retries.
    static void runSecondOpinionUpload();

    // Marks the run as going on or ended, and tells the pages.
    static void setRunInProgress(bool running);

    // Reset or Another: clears, takes pages 6 and 3 and the thumbnail strip away, and shows
    // page 1.
    static void restartWizard(Clearing clearing);

    // True, with an alert saying so, while a scan fills the tree, or when a scan has started
    // since the scan generation given (WizardScan::generation() as the user pressed Start): a
    // scan that began and ended while a question was open has refilled the tree unchecked.
    static bool refusedWhileScanning(std::optional<std::uint64_t> checkedGeneration = std::nullopt);

private:
    static void start(bool secondOpinion, std::shared_ptr<communications> client);
};
