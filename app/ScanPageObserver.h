#pragma once

#include "dicom/ScanObserver.h"

// Shows the scan's notices on page 3 (status and count lines, the patient
// table) and on page 5d's anonymize button. Every page is looked up in Data
// when a notice arrives; a missing page skips the step.
class ScanPageObserver : public ScanObserver {
public:
    void notifyNewPatient(std::int64_t patientIndex) override;
    void createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex,
                               std::int64_t seriesIndex) override;

    void scanStarted(const ScanDisplay& display) override;
    void removePatientRows(std::int64_t rowCount) override;
    void scanProgress(const std::string& fileCount) override;
    void scanCompleted(const ScanDisplay& display) override;
    void scanClosing(const std::vector<PatientBoxState>& boxes, bool selectFirstRow) override;

private:
    static void showDisplay(const ScanDisplay& display);
};
