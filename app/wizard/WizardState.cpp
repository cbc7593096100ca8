#include "app/wizard/WizardState.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "dicom/Data.h"
#include "dicom/PatientInfo.h"

#include <algorithm>
#include <mutex>

namespace {

PatientTableView* patientTable() {
    auto* navigator = WizardNavigator::shared();
    return navigator ? navigator->patientTable() : nullptr;
}

}  // namespace

void WizardState::removePatientRows(std::int64_t rowCount) {
    auto* table = patientTable();
    if (!table || rowCount <= 0) {
        return;
    }
    const auto rows = std::min<std::int64_t>(rowCount, table->rowCount());
    table->model()->removeRows(0, static_cast<int>(rows));
}

void WizardState::releaseViews() {
    Data& data = sharedData();
    const std::lock_guard lock(data.patientMutex);
    for (const auto& patient : data.patientInfo) {
        patient->wizSelectBox = nullptr;
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                series->thumbView.reset();
                series->selectBox = nullptr;
            }
        }
    }
}

void WizardState::emptyPatientTree() {
    Data& data = sharedData();
    std::int64_t rows = 0;
    {
        const std::lock_guard lock(data.patientMutex);
        rows = static_cast<std::int64_t>(data.patientInfo.size());
    }
    removePatientRows(rows);
    releaseViews();

    const std::lock_guard lock(data.patientMutex);
    for (const auto& patient : data.patientInfo) {
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                for (const auto& file : series->FileList) {
                    file->frameList.clear();
                    file->tagList.clear();
                }
                series->FileList.clear();
                series->erasers.clear();
            }
            study->SeriesList.clear();
        }
        patient->StudyList.clear();
    }
    data.patientInfo.clear();
    data.nameCount = 0;
}

void WizardState::clearPatients() {
    if (auto* table = patientTable()) {
        table->stopThumbnails();
    }
    if (WizardScan::active()) {
        WizardScan::stop(true);
    }
    emptyPatientTree();
    sharedData().scanned = false;
}
