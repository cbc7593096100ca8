#include "dicom/FolderScan.h"

#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/ScanSession.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const scanningText = "Scanning...";
const char* const completeText = "Scan Complete.";
const char* const noFilesMessage =
    "No DICOM files were found in the selected folder. Please select a different folder.";

std::string anonymizeButtonTitle(const ScanAnswers& answers) {
    return answers.save && !answers.send ? "Anonymize & Save" : "Anonymize & Upload";
}

std::vector<fs::path> sortedChildren(const fs::path& folder) {
    std::vector<fs::path> children;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    const fs::directory_iterator end;
    while (!error && it != end) {
        children.push_back(it->path());
        it.increment(error);
    }
    std::sort(children.begin(), children.end());
    return children;
}

bool isFolderNotLink(const fs::path& entry) {
    std::error_code error;
    return fs::symlink_status(entry, error).type() == fs::file_type::directory;
}

}  // namespace

FolderScan::FolderScan(fs::path root, PatientTree& tree, ScanSession& session, std::shared_ptr<ScanObserver> observer,
                       std::shared_ptr<ScanCancel> cancel, ReadFile readFile)
    : root(std::move(root)),
      tree(tree),
      session(session),
      observer(std::move(observer)),
      cancel(std::move(cancel)),
      readFile(std::move(readFile)) {}

std::vector<fs::path> FolderScan::listTree(const fs::path& root, const ScanCancel* cancel) {
    std::vector<fs::path> entries;
    // Depth first with an explicit stack, so a deep tree cannot exhaust the thread's stack.
    std::vector<std::vector<fs::path>> pending{sortedChildren(root)};
    std::vector<size_t> next{0};
    while (!pending.empty() && !(cancel && cancel->cancelled())) {
        if (next.back() == pending.back().size()) {
            pending.pop_back();
            next.pop_back();
            continue;
        }
        const fs::path entry = pending.back()[next.back()++];
        entries.push_back(entry);
        if (isFolderNotLink(entry)) {
            pending.push_back(sortedChildren(entry));
            next.push_back(0);
        }
    }
    return entries;
}

bool FolderScan::isCandidate(const fs::path& entry) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry, error);
    if (error || status.type() != fs::file_type::regular) {
        return false;
    }
    const std::uintmax_t size = fs::file_size(entry, error);
    if (error || size <= sizeThreshold) {
        return false;
    }
    return entry.filename() != "DICOMDIR";
}

void FolderScan::startNotice() {
    if (observer) {
        observer->scanStarted({scanningText, scanningText, false});
    }
    if (tree.size() == 0) {
        return;
    }
    if (observer) {
        observer->removePatientRows(tree.nameCount.load());
    }
    tree.clear();
}

void FolderScan::progressNotice() {
    if (!observer) {
        return;
    }
    observer->scanProgress(std::to_string(tree.size()) + " Patients, " + std::to_string(count()) +
                           " DICOM files found");
}

void FolderScan::completionNotice() {
    if (observer) {
        observer->scanCompleted({completeText, anonymizeButtonTitle(observer->answers()), true});
    }
}

void FolderScan::closingStep() {
    if (!observer) {
        return;
    }
    std::vector<PatientBoxState> boxes;
    {
        const std::lock_guard lock(tree.mutex);
        for (const auto& patient : tree.records) {
            if (patient->wizSelectBox) {
                boxes.push_back({patient->wizSelectBox, patient->selectionState()});
            }
        }
    }
    observer->scanClosing(boxes, !observer->answers().patientSelected);
}

// A file the reader cannot use counts 0, whatever the reason, and the scan goes on.
std::int64_t FolderScan::readOne(const fs::path& entry) {
    try {
        return readFile(entry);
    } catch (const std::exception&) {
        return 0;
    }
}

void FolderScan::readAll(const std::vector<fs::path>& entries) {
    const auto self = shared_from_this();
    for (const fs::path& entry : entries) {
        if (cancelled()) {
            return;
        }
        if (!isCandidate(entry)) {
            continue;
        }
        filed += readOne(entry);
        mainQueue().async([self] { self->progressNotice(); });
    }
}

void FolderScan::run() {
    const auto self = shared_from_this();
    session.scanning = true;
    mainQueue().sync([self] { self->startNotice(); });
    session.scanned = true;

    readAll(listTree(root, cancel.get()));

    if (cancelled()) {
        session.scanning = false;
        mainQueue().async([self] {
            if (self->observer) {
                self->observer->scanCancelled();
            }
        });
        return;
    }
    if (count() < 1) {
        mainQueue().async([] { showAlert(Alert{AlertStyle::critical, noFilesMessage, "", {"OK"}}); });
    } else {
        mainQueue().async([self] { self->completionNotice(); });
        session.filesToUpload = count();
    }
    session.scanning = false;
    mainQueue().async([self] { self->closingStep(); });
}
