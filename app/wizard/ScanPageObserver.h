#pragma once

#include "dicom/ScanObserver.h"

#include <cstdint>
#include <memory>

class ScanCancel;

// One scan's notices, given to the pages through the navigator: the status and count lines,
// page 5d's anonymize button, the patient rows and the series thumbnails. A stopped scan's late
// notices change nothing on the pages, nor do notices after the pages have gone.
class ScanPageObserver : public ScanObserver {
public:
    ScanPageObserver();

    void notifyNewPatient(std::int64_t patientIndex) override;
    void createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex, std::int64_t seriesIndex) override;
    void scanStarted(const ScanDisplay& display) override;
    void removePatientRows(std::int64_t rowCount) override;
    void scanProgress(const std::string& fileCount) override;
    void scanCompleted(const ScanDisplay& display) override;
    void scanClosing(const std::vector<PatientBoxState>& boxes, bool selectFirstRow) override;
    void scanCancelled() override;
    ScanAnswers answers() const override;

    // Main thread.
    void stop(bool emptyTreeWhenEnded);
    bool stopped() const { return stopped_; }
    bool emptiesTree() const { return emptyTree_; }

    const std::shared_ptr<ScanCancel> cancel;

private:
    void showDisplay(const ScanDisplay& display);
    void end();

    bool stopped_ = false;
    bool emptyTree_ = false;
    bool ended_ = false;
};
