#pragma once

#include "anonymizer/FileRewriter.h"
#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/PatientNaming.h"
#include "anonymizer/PixelDecoding.h"
#include "anonymizer/RunObserver.h"
#include "anonymizer/RunSettings.h"
#include "anonymizer/UploadForm.h"
#include "anonymizer/WholeFileWriter.h"
#include "dicom/ImgFile.h"
#include "dicom/Series.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PatientInfo;
class PatientTree;
class Study;
class communications;

// Sends one upload body and waits for the reply: status 200 accepted, another
// status refused, no reply failed.
using UploadSender = std::function<UploadOutcome(const UploadRequest& request, std::span<const std::uint8_t> body)>;

// The anonymization run of one portal client: a first pass over the selected
// files and any retry passes over the files the portal refused. It holds the
// identity being written and the first pass's draws (number order, digit count),
// which the retry passes reuse so that a resent file carries the same names.
class AnonymizationRun {
public:
    struct SeriesResult {
        bool ok = true;
        std::int64_t progress = 0;
    };

    // The run writes the selected files of the tree, which outlives it.
    // portalBase: scheme and host of the portal, e.g. "https://portal.example".
    AnonymizationRun(PatientTree& tree, std::shared_ptr<RunObserver> observer, UploadSender sender,
                     std::string portalBase);

    // A run that uploads through the portal client's exchange and keeps the
    // client alive for all its passes.
    static std::unique_ptr<AnonymizationRun> withPortalClient(PatientTree& tree, std::shared_ptr<communications> client,
                                                              std::shared_ptr<RunObserver> observer);

    // One pass over the tree with the caller's settings and new-identity texts
    // (used by an upload for a second opinion or for research); false when a
    // file failed fatally (the pass stops there) or the pass could not start.
    // Runs on a worker, never on the main thread: it waits for the main queue
    // at every report line.
    bool anonymizeSelection(const RunSettings& settings, const NewIdentityTexts& texts, bool retryFailed);

    // The user gave up on the files the portal refused, which stay in their series'
    // FailedFileList: the report names each as not sent and, when saving, saves it as its pass
    // would have or names it as not saved. False when one could not be saved (failureLine says
    // why). On a worker, after a pass that went through.
    bool giveUpRefusedFiles();

    SeriesResult anonymizeSeries(Series& series, const UploadRequest& request, const std::string& prefix,
                                 std::int64_t seriesCounter, std::int64_t progress, bool retryFailed);

    // 0 done, 1 refused by the portal (kept for a retry), 2 failed (the run stops;
    // lastError says why).
    int anonymizeFile(ImgFile& file, const UploadRequest& request, const std::string& prefix,
                      std::int64_t seriesCounter, std::int64_t index, Series& series);

    // Replaces the JPEG lossless decoder (tests).
    void setJpegDecoder(JpegStreamDecoder decoder) { jpegDecoder_ = std::move(decoder); }
    // Replaces the writes of saved files' bytes (tests make them fail part-way).
    void setWriteChunk(WholeFileWriter::WriteChunk writeChunk) { writeChunk_ = std::move(writeChunk); }
    // Replaces the random source of the shuffles (tests).
    void setRandom(PatientNaming::RandomIndex random) { random_ = std::move(random); }

    const std::string boundary{UploadForm::boundary};
    RunIdentity identity;
    std::string patientID;
    const std::string& lastError() const { return lastError_; }
    // The report's line on why the last pass stopped; empty when it went through.
    const std::string& failureLine() const { return failureLine_; }
    // The selected files of the last pass, which its progress counts against.
    std::int64_t filesToUpload() const { return filesToUpload_.load(); }
    // Files this run has saved or the portal has accepted, over all its passes: a run that
    // delivered none must not read as a success.
    std::int64_t deliveredFiles() const { return delivered_.load(); }

private:
    struct PassSetup;

    std::optional<PassSetup> setUpPass(const NewIdentityTexts& texts);
    // False, with lastError_ saying why, when a base text holds what the files cannot carry.
    bool identityWritable(const NamingBase& base);
    // False, with lastError_ saying why, when a name or ID the pass would write is longer than
    // its element holds.
    bool identityFits(const NamingBase& base);
    void report(const std::string& text);
    void reportFailure(const std::string& line);
    void showProgress(std::int64_t progress);
    void nameStudies(PatientInfo& patient);
    int deliver(const RewriteOutcome& rewritten, const std::filesystem::path& url, const UploadRequest& request,
                const std::string& prefix, std::int64_t seriesCounter, std::int64_t index);
    void setIdentity(const std::string& name, const std::string& id);
    void keepRewriteMarks(const ImgFile& working, ImgFile& file);
    void reportDuplicates(const ImgFile& file);
    struct RefusedEntry {
        std::shared_ptr<Series> series;
        std::shared_ptr<ImgFile> file;
        std::filesystem::path url;
    };
    // The files on the series' retry lists, in tree order; reachedOnly: those this pass came to.
    std::vector<RefusedEntry> refusedFiles(bool reachedOnly) const;
    static std::string notSentLine(const std::filesystem::path& url);
    void reportRefusedAtStop();
    std::optional<std::filesystem::path> saveRefused(Series& series, ImgFile& file);
    void reportNotReached(const std::vector<std::shared_ptr<PatientInfo>>& patients, bool retryFailed);
    // "Not read: <path> (<why>)", one line per file the scan could not read.
    std::string notReadLines() const;

    PatientTree& tree_;
    std::shared_ptr<RunObserver> observer_;
    UploadSender sender_;
    std::string portalBase_;
    JpegStreamDecoder jpegDecoder_;
    WholeFileWriter::WriteChunk writeChunk_;
    PatientNaming::RandomIndex random_;
    RunSettings settings_;
    std::optional<FileRewriter> rewriter_;
    std::string lastError_;
    std::string failureLine_;
    std::atomic<std::int64_t> filesToUpload_{0};
    std::atomic<std::int64_t> delivered_{0};
    // Reused file after file, so that a run does not map fresh memory per file.
    std::vector<std::uint8_t> sourceBuffer_;
    std::vector<std::uint8_t> outputBuffer_;
    // The files this pass has come to, handed to the rewrite or not.
    std::unordered_set<const ImgFile*> reached_;
    // What each file the portal refused was last written under: its save is made from it when
    // the user gives up on sending it.
    struct RefusedFile {
        RunIdentity identity;
        std::int64_t seriesCounter = 0;
        std::int64_t index = 0;
    };
    std::unordered_map<const ImgFile*, RefusedFile> refused_;
    // Off while refused files are saved without sending them.
    bool uploading_ = true;
    std::filesystem::path savedAs_;
    // The files this run saved, over all its passes: a retry pass saves a refused file under
    // the name it had, and a run replaces nothing in the destination but these.
    std::map<std::filesystem::path, WholeFileWriter::Identity> savedByThisRun_;
    bool drawn_ = false;
    std::vector<std::int64_t> numberList_;
    int digits_ = 1;
};
