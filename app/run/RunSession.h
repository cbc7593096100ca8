#pragma once

#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/RunSettings.h"
#include "dicom/UnreadFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnonymizationRun;

// One run on page 6: passes over one AnonymizationRun, the first over the selection and each
// later one over the files the portal refused, for as long as the user asks for them; then the
// run's ending. The passes run on a worker; the page is reached only through the main queue, and
// looked up there each time, so a page gone meanwhile is passed over. The main thread never
// waits for a session.
class RunSession {
public:
    enum class Kind {
        // Started by page 5d; completes as "Anonymization Complete".
        main,
        // A second-opinion upload started by page 5c; completes as "Upload Complete".
        secondOpinion
    };

    // settings and texts: what the wizard validated when the run started.
    RunSession(Kind kind, std::unique_ptr<AnonymizationRun> run, RunSettings settings, NewIdentityTexts texts);
    ~RunSession();

    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // On a worker: the working state, the passes and the ending.
    void execute();

    // Main thread, while the worker waits: a pass went through with `failed` files refused.
    // Completes the run, or asks whether to retry; true when another pass is to run. When the
    // user declines, the worker accounts for the refused files and then ends the run.
    bool finishRun(std::int64_t failed);
    // Main thread: the second-opinion run's success ending.
    void showUploadComplete();
    // Main thread: a pass stopped on a fatal error; why is the report's line on it (UTF-8).
    static void showRunFailed(const std::string& why);

    // The files left in every series' FailedFileList.
    static std::int64_t failedFileCount();
    // "n files failed to upload. Would you like to retry?", with no singular form.
    static std::string retryQuestion(std::int64_t failed);

    // "n files were not sent: …", the end of a run whose refused files the user gave up on.
    static std::string notSentText(std::int64_t notSent);

private:
    void complete(const std::string& title);
    // Main thread: the user gave up on notSent refused files, now accounted for in the report.
    void endNotSent(std::int64_t notSent);
    // Why a run that went through delivered no file: nothing checked, the output options'
    // modalities, or no image in what was checked.
    std::string nothingDeliveredText() const;
    // How many files of the source the scan could not read, which the run could not write either;
    // empty when it read them all.
    std::string notReadText(const std::vector<UnreadFile>& unread) const;
    static void showEndState(const std::string& message);

    const Kind kind_;
    const std::unique_ptr<AnonymizationRun> run_;
    const RunSettings settings_;
    const NewIdentityTexts texts_;
    // Set by finishRun while the worker waits for it.
    bool declined_ = false;
};
