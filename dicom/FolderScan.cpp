#include "dicom/FolderScan.h"

#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/ScanSession.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const scanningText = "Scanning...";
const char* const completeText = "Scan Complete.";
const char* const noFilesMessage =
    "No DICOM files were found in the selected folder. Please select a different folder.";

// The device and inode of a folder: a volume unmounted from it leaves another folder (or none)
// at its path.
std::optional<std::pair<std::uintmax_t, std::uintmax_t>> folderIdentity(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uintmax_t, std::uintmax_t>(status.st_dev, status.st_ino);
}

// Why an entry cannot be looked at, or nothing when it can (whether it is read is then up to
// isCandidate).
std::optional<std::string> lookFailure(const fs::path& entry) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry, error);
    if (status.type() == fs::file_type::not_found) {
        return "it was no longer there when its turn came";
    }
    if (!error) {
        return std::nullopt;
    }
    return "it could not be looked at: " + error.message();
}

std::string anonymizeButtonTitle(const ScanAnswers& answers) {
    return answers.save && !answers.send ? "Anonymize & Save" : "Anonymize & Upload";
}

// The folder's entries in name order. One whose listing fails (a damaged directory block gives
// "Bad message") is kept with the system's reason: the files in it were never found.
std::vector<fs::path> sortedChildren(const fs::path& folder, const FolderScan::ListFolder& listFolder,
                                     std::vector<UnreadFile>* unlisted) {
    std::error_code error;
    std::vector<fs::path> children =
        listFolder ? listFolder(folder, error) : FolderScan::systemListing(folder, error);
    if (error && error != std::errc::no_such_file_or_directory && unlisted) {
        unlisted->push_back({folder, "its contents could not be listed: " + error.message(), true});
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
      readFile(std::move(readFile)),
      sourceIsDisc(session.sourceIsDisc) {}

FolderScan::ReadResult FolderScan::ReadResult::failed(std::string why) {
    ReadResult result(0);
    result.notRead = std::move(why);
    return result;
}

std::vector<fs::path> FolderScan::systemListing(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> children;
    fs::directory_iterator it(folder, error);
    const fs::directory_iterator end;
    while (!error && it != end) {
        children.push_back(it->path());
        it.increment(error);
    }
    return children;
}

std::vector<fs::path> FolderScan::listTree(const fs::path& root, const ScanCancel* cancel,
                                           std::vector<UnreadFile>* unlisted, const ListFolder& listFolder) {
    std::vector<fs::path> entries;
    // Depth first with an explicit stack, so a deep tree cannot exhaust the thread's stack.
    std::vector<std::vector<fs::path>> pending{sortedChildren(root, listFolder, unlisted)};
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
            pending.push_back(sortedChildren(entry, listFolder, unlisted));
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
    if (observer && tree.size() != 0) {
        observer->removePatientRows(tree.nameCount.load());
    }
    // Also with no patient: an earlier scan's files not read go.
    tree.clear();
}

void FolderScan::progressNotice() {
    if (!observer) {
        return;
    }
    observer->scanProgress(std::to_string(tree.size()) + " Patients, " + std::to_string(count()) +
                           " DICOM files found");
}

void FolderScan::completionNotice(const std::vector<UnreadFile>& unread) {
    if (observer) {
        observer->scanCompleted({endMessage(unread), anonymizeButtonTitle(observer->answers()), count() > 0});
    }
}

std::string FolderScan::endMessage(const std::vector<UnreadFile>& unread) const {
    const std::string unreadText = UnreadFile::countText(unread);
    if (sourceGone) {
        return sourceIsDisc ? "The disc was taken out during the scan: " + unreadText +
                                  " could not be read. Put it back and scan it again."
                            : "The folder went away during the scan: " + unreadText +
                                  " could not be read. Choose it again when it is back.";
    }
    if (!unread.empty()) {
        return std::string(completeText) + " " + unreadText + " could not be read.";
    }
    return completeText;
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

// A file the reader cannot use counts 0 and the scan goes on; one there was no memory to read is
// named as not read.
FolderScan::ReadResult FolderScan::readOne(const fs::path& entry) {
    try {
        return readFile(entry);
    } catch (const std::bad_alloc&) {
        return ReadResult::failed("there was not enough memory to read it");
    } catch (const std::exception&) {
        return 0;
    }
}

bool FolderScan::sourcePresent() const {
    return rootIdentity && folderIdentity(root) == rootIdentity;
}

std::string FolderScan::sourceGoneReason() const {
    return sourceIsDisc ? "the disc was taken out during the scan" : "the folder went away during the scan";
}

void FolderScan::notRead(const fs::path& entry, std::string reason, bool folder) {
    if (!sourceGone && !sourcePresent()) {
        sourceGone = true;
    }
    const std::lock_guard lock(tree.mutex);
    tree.notRead.push_back({entry, sourceGone ? sourceGoneReason() : std::move(reason), folder});
}

void FolderScan::readAll(const std::vector<fs::path>& entries) {
    const auto self = shared_from_this();
    // Which entries were files to read as the listing found them, or entries it could not look
    // at (a damaged disc's): one that cannot be looked at when its turn comes was found all the
    // same, and is named as not read.
    std::vector<bool> found(entries.size());
    std::transform(entries.begin(), entries.end(), found.begin(),
                   [](const fs::path& entry) { return isCandidate(entry) || lookFailure(entry).has_value(); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fs::path& entry = entries[i];
        if (cancelled()) {
            return;
        }
        if (sourceGone) {
            // Nothing more is read: another volume mounted in its place is not this source.
            if (found[i]) {
                notRead(entry, {});
            }
            continue;
        }
        if (!isCandidate(entry)) {
            if (found[i]) {
                if (auto why = lookFailure(entry)) {
                    notRead(entry, std::move(*why));
                }
            }
            continue;
        }
        const ReadResult result = readOne(entry);
        filed += result.filed;
        if (result.notRead) {
            notRead(entry, *result.notRead);
        }
        mainQueue().async([self] { self->progressNotice(); });
    }
}

void FolderScan::run() {
    const auto self = shared_from_this();
    session.scanning = true;
    mainQueue().sync([self] { self->startNotice(); });
    session.scanned = true;

    rootIdentity = folderIdentity(root);
    std::vector<UnreadFile> unlisted;
    const std::vector<fs::path> entries = listTree(root, cancel.get(), &unlisted, listFolder_);
    for (UnreadFile& folder : unlisted) {
        notRead(folder.url, std::move(folder.reason), true);
    }
    readAll(entries);

    if (cancelled()) {
        session.scanning = false;
        mainQueue().async([self] {
            if (self->observer) {
                self->observer->scanCancelled();
            }
        });
        return;
    }
    const std::vector<UnreadFile> unread = tree.notReadSnapshot();
    if (count() < 1 && unread.empty()) {
        mainQueue().async([] { showAlert(Alert{AlertStyle::critical, noFilesMessage, "", {"OK"}}); });
    } else {
        mainQueue().async([self, unread] { self->completionNotice(unread); });
        if (count() > 0) {
            session.filesToUpload = count();
        }
    }
    // What the scan could not reach is scanned again, whole, once the source is back.
    if (sourceGone) {
        session.scanned = false;
    }
    session.scanning = false;
    mainQueue().async([self] { self->closingStep(); });
}
