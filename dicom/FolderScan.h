#pragma once

#include "dicom/ScanCancel.h"
#include "dicom/ScanObserver.h"
#include "dicom/UnreadFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PatientTree;
struct ScanSession;

// One background scan of a source tree: the worker that hands every plausible file
// to the reader, keeps the count and posts the notices.
class FolderScan : public std::enable_shared_from_this<FolderScan> {
public:
    // What reading one file came to: filed (1) or not (0), or its bytes could not be read.
    struct ReadResult {
        ReadResult(std::int64_t filed = 0) : filed(filed) {}
        static ReadResult failed(std::string why);

        std::int64_t filed = 0;
        // Why the file could not be read; absent when it was.
        std::optional<std::string> notRead;
    };
    using ReadFile = std::function<ReadResult(const std::filesystem::path&)>;
    // The entries of one folder, in any order; a listing that fails leaves `error` set and gives
    // what it listed before the failure.
    using ListFolder =
        std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder, std::error_code& error)>;

    // Only regular files larger than this are read: smaller ones cannot hold an image.
    static constexpr std::uintmax_t sizeThreshold = 5120;

    // The tree and the session outlive the scan; readFile files into the tree.
    FolderScan(std::filesystem::path root, PatientTree& tree, ScanSession& session,
               std::shared_ptr<ScanObserver> observer, std::shared_ptr<ScanCancel> cancel, ReadFile readFile);

    // The worker body; runs on the scan queue and reaches the interface through the main queue.
    void run();

    std::int64_t count() const { return filed.load(); }
    // Replaces the listing of folders (tests make it fail).
    void setListFolder(ListFolder listFolder) { listFolder_ = std::move(listFolder); }

    // Every entry below root, each folder followed by its contents, names in byte
    // order. Hidden entries are included, links are not followed. A folder that cannot be listed
    // (all of it or the rest of it) goes into `unlisted` with the system's reason; a root that
    // does not exist lists nothing.
    static std::vector<std::filesystem::path> listTree(const std::filesystem::path& root,
                                                       const ScanCancel* cancel = nullptr,
                                                       std::vector<UnreadFile>* unlisted = nullptr,
                                                       const ListFolder& listFolder = {});
    // The folder's entries through the system.
    static std::vector<std::filesystem::path> systemListing(const std::filesystem::path& folder,
                                                            std::error_code& error);
    // A regular file (not a link) of more than sizeThreshold bytes, not named "DICOMDIR".
    static bool isCandidate(const std::filesystem::path& entry);

private:
    bool cancelled() const { return cancel && cancel->cancelled(); }
    void startNotice();
    void progressNotice();
    void completionNotice(const std::vector<UnreadFile>& unread);
    void closingStep();
    ReadResult readOne(const std::filesystem::path& entry);
    void readAll(const std::vector<std::filesystem::path>& entries);
    // Keeps the file as not read; when the source itself has gone, says so instead, and from
    // then on the scan reads nothing more.
    void notRead(const std::filesystem::path& entry, std::string reason, bool folder = false);
    bool sourcePresent() const;
    std::string sourceGoneReason() const;
    std::string endMessage(const std::vector<UnreadFile>& unread) const;

    std::filesystem::path root;
    PatientTree& tree;
    ScanSession& session;
    std::shared_ptr<ScanObserver> observer;
    std::shared_ptr<ScanCancel> cancel;
    ReadFile readFile;
    ListFolder listFolder_;
    // Taken as the scan starts: the source's own words and which folder the root is.
    const bool sourceIsDisc;
    std::optional<std::pair<std::uintmax_t, std::uintmax_t>> rootIdentity;
    // Written by the worker, read by the progress notices on the main thread.
    std::atomic<std::int64_t> filed{0};
    // Written by the worker only, then read by its end notices.
    bool sourceGone = false;
};
