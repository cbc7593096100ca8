/*
 * Sets the selection flag on the files of one series or of a patient's whole tree, under the
 * shared patient mutex.
 */
#include "app/patients/FileSelection.h"

#include "app/Data.h"
#include "dicom/PatientInfo.h"

#include <mutex>

namespace {

// Takes no lock itself, so callers must already hold patientMutex.
void setFiles(Series& series, bool selected) {
    for (const auto& file : series.FileList) {
        file->selectedForAnonymize = selected;
    }
}

}  // namespace

void FileSelection::selectPatient(PatientInfo& patient, bool selected) {
    // Held across the whole walk, so no other holder sees the patient half changed.
    const std::lock_guard lock(sharedData().patientMutex);
    for (const auto& study : patient.StudyList) {
        for (const auto& series : study->SeriesList) {
            setFiles(*series, selected);
        }
    }
}

void FileSelection::selectSeries(Series& series, bool selected) {
    const std::lock_guard lock(sharedData().patientMutex);
    setFiles(series, selected);
}
