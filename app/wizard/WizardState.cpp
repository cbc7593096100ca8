#include "app/wizard/WizardState.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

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
    // The views go once the lock is released: a widget is never destroyed under it.
    std::vector<std::shared_ptr<SeriesThumbnail>> views;
    const std::lock_guard lock(data.patientMutex);
    for (const auto& patient : data.patientInfo) {
        patient->wizSelectBox = nullptr;
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                views.push_back(std::move(series->thumbView));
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

    // The records go once the lock is released, with whatever they still hold.
    std::vector<std::shared_ptr<PatientInfo>> released;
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
    released.swap(data.patientInfo);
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
