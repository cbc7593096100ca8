#include "app/wizard/ScanPageObserver.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/ThumbnailCell.h"
#include "app/wizard/ButtonTitle.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "dicom/ScanCancel.h"
#include "platform/MemoryTrim.h"
#include "viewer/GraphicsView.h"
#include "viewer/ViewerWindows.h"

#include <mutex>

namespace {

WizardNavigator* navigator() {
    return WizardNavigator::shared();
}

}  // namespace

ScanPageObserver::ScanPageObserver() : cancel(std::make_shared<ScanCancel>()) {}

void ScanPageObserver::stop(bool emptyTreeWhenEnded) {
    stopped_ = true;
    emptyTree_ = emptyTree_ || emptyTreeWhenEnded;
    cancel->cancel();
}

void ScanPageObserver::notifyNewPatient(std::int64_t patientIndex) {
    auto* wizard = navigator();
    if (stopped_ || !wizard) {
        return;
    }
    emit wizard->patientAdded(patientIndex);
}

void ScanPageObserver::createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex,
                                             std::int64_t seriesIndex) {
    if (stopped_) {
        return;
    }
    const auto series = sharedData().patientTree.seriesAt(patientIndex, studyIndex, seriesIndex);
    if (!series) {
        return;
    }
    auto view = ThumbnailCell::makeView(
        QRect(ThumbnailCell::slotX(seriesIndex), 0, ThumbnailCell::cellWidth, ThumbnailCell::imageHeight));
    view->patientIndex = patientIndex;
    std::shared_ptr<SeriesThumbnail> thumbnail = std::move(view);
    // A view this replaces goes once the lock is released: a widget is never destroyed under it.
    const std::lock_guard lock(sharedData().patientMutex);
    series->thumbView.swap(thumbnail);
}

ScanAnswers ScanPageObserver::answers() const {
    const Data& data = sharedData();
    return {data.save, data.send, data.selectedPatientIndex.has_value()};
}

void ScanPageObserver::showDisplay(const ScanDisplay& display) {
    if (auto* wizard = navigator()) {
        emit wizard->scanStatusChanged(QString::fromStdString(display.scanningMessage),
                                       buttonTitle(display.anonymizeButtonTitle), display.anonymizeButtonEnabled);
    }
}

void ScanPageObserver::scanStarted(const ScanDisplay& display) {
    // A new tree is coming: the viewers show nothing of the old one, and the user opens the
    // viewer again from the new patient list.
    ViewerWindows::emptyViewers();
    if (!stopped_) {
        showDisplay(display);
    }
}

void ScanPageObserver::removePatientRows(std::int64_t rowCount) {
    // The scan empties the tree next; the rows and views must go with it, whoever started it.
    WizardState::removePatientRows(rowCount);
    WizardState::releaseViews();
}

void ScanPageObserver::scanProgress(const std::string& fileCount) {
    auto* wizard = navigator();
    if (!stopped_ && wizard) {
        emit wizard->fileCountChanged(QString::fromStdString(fileCount));
    }
}

void ScanPageObserver::scanCompleted(const ScanDisplay& display) {
    if (!stopped_) {
        showDisplay(display);
    }
}

void ScanPageObserver::scanClosing(const std::vector<PatientBoxState>& boxes, bool selectFirstRow) {
    if (!stopped_) {
        for (const auto& box : boxes) {
            box.box->showSelection(box.state);
        }
        auto* wizard = navigator();
        auto* table = wizard ? wizard->patientTable() : nullptr;
        if (selectFirstRow && table && table->rowCount() > 0) {
            table->clearSelection();
            table->selectRow(0);
        }
    }
    end();
}

void ScanPageObserver::scanCancelled() {
    end();
}

void ScanPageObserver::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    WizardScan::ended(*this);
    // A scan frees as it goes (the file buffers, a tree it replaced or emptied): what it freed
    // goes back to the system once it is over.
    if (sharedData().scanQueue) {
        MemoryTrim::soon(*sharedData().scanQueue);
    }
}
