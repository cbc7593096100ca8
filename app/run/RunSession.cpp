/*
 * Drives one run from its first pass to its closing message. execute, on the worker, repeats
 * anonymizeSelection while finishRun, on the main thread, asks for another pass. There are three
 * endings: complete when no file is left refused, endNotSent when the user declines a retry, and
 * showRunFailed when a pass or the final accounting fails or throws. These endings clear the
 * run-in-progress flag, and page 6 hears of them through the navigator's signals.
 */
#include "app/run/RunSession.h"

#include "anonymizer/AnonymizationRun.h"
#include "app/run/WizardRun.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace {

constexpr const char* finished = "Finished!";
constexpr const char* incomplete = "Upload incomplete.";

// The navigator while page 6 is there to show the run, looked up on the main thread each
// time: the window may have gone mid-run.
WizardNavigator* runPage() {
    auto* navigator = WizardNavigator::shared();
    return navigator && navigator->widget(WizardPage::Step6) ? navigator : nullptr;
}

}  // namespace

RunSession::RunSession(Kind kind, std::unique_ptr<AnonymizationRun> run, RunSettings settings, NewIdentityTexts texts)
    : kind_(kind), run_(std::move(run)), settings_(std::move(settings)), texts_(std::move(texts)) {}

// Defined here because the header only declares AnonymizationRun, and the unique_ptr needs the
// full type to delete it.
RunSession::~RunSession() = default;

void RunSession::execute() {
    bool passed = false;
    std::string why;
    try {
        mainQueue().sync([] {
            if (auto* page = runPage()) {
                emit page->runWorking();
            }
        });
        mainQueue().async([] {
            if (auto* page = runPage()) {
                emit page->runProgressReset();
            }
        });
        bool retry = false;
        bool again = false;
        do {
            again = false;
            passed = run_->anonymizeSelection(settings_, texts_, retry);
            // A failed pass skips finishRun, so the user is not asked about a retry; showRunFailed
            // below ends the run.
            if (!passed) {
                why = run_->failureLine();
                break;
            }
            const std::int64_t failed = failedFileCount();
            // The worker is blocked while this runs, so again and declined_ can be plain bools
            // though the main thread writes them.
            mainQueue().sync([&] { again = finishRun(failed); });
            // Once set, retry stays set: the first pass covers the selection and all later ones
            // the refused files.
            retry = retry || again;
        } while (again);
        if (passed && declined_) {
            // Counted before giveUpRefusedFiles, so the figure shown does not depend on what that
            // call does to the lists.
            const std::int64_t notSent = failedFileCount();
            passed = run_->giveUpRefusedFiles();
            why = run_->failureLine();
            if (passed) {
                mainQueue().sync([this, notSent] { endNotSent(notSent); });
            }
        }
    } catch (const std::exception& e) {
        // Out of memory outside a file's rewrite, for one: the run fails, it never just stops.
        passed = false;
        why = std::string("Failed: ") + e.what();
    }
    if (!passed) {
        // The block owns the message and calls a static method, so it does not need the session,
        // which may be gone by the time it runs.
        mainQueue().async([why = std::move(why)] { showRunFailed(why); });
    }
}

// Returning false ends the passes but not always the run. After a declined retry the in-progress
// flag stays set until endNotSent clears it, or showRunFailed if the accounting fails.
bool RunSession::finishRun(std::int64_t failed) {
    if (!runPage()) {
        WizardRun::setRunInProgress(false);
        return false;
    }
    if (failed < 1) {
        if (kind_ == Kind::secondOpinion) {
            showUploadComplete();
        } else {
            complete("Anonymization Complete");
        }
        return false;
    }
    if (WizardState::confirmDialog("Yes", "Please confirm", retryQuestion(failed))) {
        return true;
    }
    // The refused files are accounted for on the worker before the run ends.
    declined_ = true;
    return false;
}

void RunSession::showUploadComplete() {
    complete("Upload Complete");
}

void RunSession::complete(const std::string& title) {
    WizardRun::setRunInProgress(false);
    Alert alert{AlertStyle::informational, title, "", {}};
    if (run_->deliveredFiles() == 0) {
        alert.informativeText = nothingDeliveredText();
    }
    const std::string unread = notReadText(sharedData().patientTree.notReadSnapshot());
    if (!unread.empty()) {
        // The blank line is added only when the text on delivering nothing stands before it; a run
        // that delivered files starts with the unread ones.
        alert.informativeText += (alert.informativeText.empty() ? "" : "\n\n") + unread;
    }
    showAlert(alert);
    showEndState(finished);
}

void RunSession::endNotSent(std::int64_t notSent) {
    WizardRun::setRunInProgress(false);
    // The report that names them does not open on every road: the count is said here.
    Alert alert{AlertStyle::warning, "Upload Incomplete", notSentText(notSent), {}};
    const std::string unread = notReadText(sharedData().patientTree.notReadSnapshot());
    if (!unread.empty()) {
        // No test for empty text is needed here, as notSentText always returns a sentence.
        alert.informativeText += "\n\n" + unread;
    }
    showAlert(alert);
    showEndState(incomplete);
}

std::string RunSession::notSentText(std::int64_t notSent) {
    if (notSent == 1) {
        return "1 file was not sent: the portal refused it. The report names it.";
    }
    return std::to_string(notSent) + " files were not sent: the portal refused them. The report names them.";
}

// The causes are tested from the broadest down, and the first that fits is named: no patient
// checked, then the output options' modalities, then no image in the checked series.
std::string RunSession::nothingDeliveredText() const {
    const std::string nothing = kind_ == Kind::secondOpinion ? "No image was uploaded: " : "No image was anonymized: ";
    bool checked = false;
    {
        // The block limits the lock to the walk over the patients. With an empty list any_of gives
        // false, which reads as no patient checked.
        Data& data = sharedData();
        const std::lock_guard lock(data.patientMutex);
        checked = std::any_of(data.patientInfo.begin(), data.patientInfo.end(), [](const auto& patient) {
            return patient->selectionState() != SelectState::noneSelected;
        });
    }
    if (!checked) {
        return nothing + "no patient was checked on the patient list.";
    }
    // Only save-only and research runs offer the output options; every other run exports all.
    if (!settings_.exportAll) {
        return nothing + "no selected series holds an image of a modality the output options export.";
    }
    return nothing + "no checked series holds an image.";
}

std::string RunSession::notReadText(const std::vector<UnreadFile>& unread) const {
    if (unread.empty()) {
        return {};
    }
    const bool one = unread.size() == 1;
    // A folder that could not be listed holds files no one has seen: those are what was not done.
    const bool onlyFolders =
        std::all_of(unread.begin(), unread.end(), [](const UnreadFile& entry) { return entry.folder; });
    const std::string subject = onlyFolders ? (one ? " its files were" : " their files were")
                                            : (one ? " it was" : " they were");
    return UnreadFile::countText(unread) + " of the source could not be read, so" + subject +
           (kind_ == Kind::secondOpinion ? " not uploaded" : " not anonymized") + ". The report names " +
           (one ? "it." : "them.");
}

void RunSession::showRunFailed(const std::string& why) {
    // Cleared before the page is looked up, so the flag does not stay set when page 6 is gone.
    WizardRun::setRunInProgress(false);
    if (auto* page = runPage()) {
        emit page->runFailed(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size())));
    }
}

void RunSession::showEndState(const std::string& message) {
    if (auto* page = runPage()) {
        emit page->runEnded(QString::fromStdString(message));
    }
}

// Called from the worker between passes; the lock covers the whole walk, so the sum is of one
// state of the tree.
std::int64_t RunSession::failedFileCount() {
    Data& data = sharedData();
    const std::lock_guard lock(data.patientMutex);
    std::int64_t failed = 0;
    for (const auto& patient : data.patientInfo) {
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                failed += static_cast<std::int64_t>(series->FailedFileList.size());
            }
        }
    }
    return failed;
}

std::string RunSession::retryQuestion(std::int64_t failed) {
    return std::to_string(failed) + " files failed to upload. Would you like to retry?";
}
