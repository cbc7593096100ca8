#pragma once

#include "dicom/ReaderObserver.h"
#include "dicom/SelectState.h"
#include "dicom/SelectionBox.h"

#include <cstdint>
#include <string>
#include <vector>

// What the scan page's status line and page 5d's anonymize button show.
struct ScanDisplay {
    std::string scanningMessage;
    std::string anonymizeButtonTitle;
    bool anonymizeButtonEnabled = false;
};

// The wizard's answers that the completion and closing notices follow.
struct ScanAnswers {
    bool save = false;
    bool send = false;
    // A patient row is selected: the closing step then selects none.
    bool patientSelected = false;
};

// A patient's check box and the state the closing step gives it.
struct PatientBoxState {
    SelectionBox* box = nullptr;
    SelectState state = SelectState::allSelected;
};

// The scan's notices to the user interface, each called on the main thread, besides
// the reader's own notices of new patients and series. The no-files alert goes through
// the alert interface (showAlert).
class ScanObserver : public ReaderObserver {
public:
    virtual ~ScanObserver() = default;

    // Start notice; the worker waits for it. "Scanning..." on both, button disabled.
    virtual void scanStarted(const ScanDisplay& display) = 0;
    // Start notice, when an earlier scan's tree is there, just before it is emptied:
    // remove patient rows 0 to rowCount - 1 without animation, and the image viewer
    // forgets its patient (patientIndex -1).
    virtual void removePatientRows(std::int64_t rowCount) = 0;
    // Page 3's FileCount, e.g. "2 Patients, 57 DICOM files found".
    virtual void scanProgress(const std::string& fileCount) = 0;
    // "Scan Complete." and the enabled anonymize button with its title.
    virtual void scanCompleted(const ScanDisplay& display) = 0;
    // Closing step: set each patient's box; when selectFirstRow holds and the patient
    // table has a row, select row 0 (replacing any selection) and send the table's action.
    virtual void scanClosing(const std::vector<PatientBoxState>& boxes, bool selectFirstRow) = 0;
    // A cancelled scan stops after its current file and posts only this, after
    // the scan's session stopped scanning.
    virtual void scanCancelled() {}
    // The answers as they stand, asked on the main thread by the completion and closing notices.
    virtual ScanAnswers answers() const = 0;
};
