/*
 * Brings the wizard back to a clean state and keeps its later pages in line with the chosen
 * target. Each operation changes the shared Data first or reads it, then signals the navigator, so
 * the pages are laid out from values already in place. A change of target runs from the start
 * button's title to the output options and on to the credential pages. Emptying goes from the
 * outside in: thumbnails and scan are stopped, viewers and table rows go, then the tree's records
 * under patientMutex, which is never held while widgets are removed.
 */
#include "app/wizard/WizardState.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/ThumbnailStrip.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/ButtonTitle.h"
#include "app/wizard/CredentialSteps.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "platform/Alert.h"
#include "platform/BundleSettings.h"
#include "platform/MemoryTrim.h"
#include "viewer/ViewerWindows.h"

#include <QCheckBox>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Null without a navigator, and possibly with one, so callers test the result before using it.
PatientTableView* patientTable() {
    auto* navigator = WizardNavigator::shared();
    return navigator ? navigator->patientTable() : nullptr;
}

// Works on a snapshot and returns the study by value, so the result stays valid after the list
// changes. With three studies, 0 to 2 give a study, while -1 and 3 give nullopt.
std::optional<ResearchStudy> studyAt(std::int64_t index) {
    const auto studies = sharedData().researchStudiesSnapshot();
    if (index < 0 || static_cast<std::uint64_t>(index) >= studies.size()) {
        return std::nullopt;
    }
    return studies[static_cast<std::size_t>(index)];
}

// Clearing scanned matters beyond the display: WizardScan::start does nothing while it is set.
void resetSourceAndTarget(Data& data) {
    data.replaceResearchPatients({});
    data.filesToUpload = 0;
    data.scanning = false;
    data.scanned = false;
    data.usingCD = false;
    data.send = false;
    data.save = false;
    data.replaceCommResults("");
    data.selectedRB.reset();
}

// The answers end up with no value at all. wizKeepBY and wizAnonDOB are not among them, as they
// belong to the output options and are reset there.
void resetAnswers(Data& data) {
    data.wizPassword.reset();
    data.wizVisitInd.reset();
    data.wizSequenceNumber.reset();
    data.wizVisitName.reset();
    data.wizPatientName.reset();
    data.wizPatientID.reset();
    data.wizSelectedPatient.reset();
    data.wizUsername.reset();
    data.wizCaseNumber.reset();
}

}  // namespace

void WizardState::updateAnonymizeButtonTitle() {
    const Data& data = sharedData();
    if (auto* navigator = WizardNavigator::shared()) {
        // Saving is named only when nothing is sent: with both save and send set, the title is the
        // upload one.
        emit navigator->anonymizeTitleChanged(
            buttonTitle(data.save && !data.send ? "Anonymize & Save" : "Anonymize & Upload"));
    }
    updateOutputOptionsButton();
    configureCredentialSteps();
}

void WizardState::updateOutputOptionsButton() {
    Data& data = sharedData();
    // Save and send together with reason 1 offer nothing, because the first half needs send off
    // and the second needs reason 3; with reason 3 they do offer the options.
    const bool offered = (data.save && !data.send) || (data.send && data.sendReason == 3);
    if (auto* navigator = WizardNavigator::shared()) {
        emit navigator->outputOptionsOffered(offered);
    }
    if (!offered) {
        resetOutputOptions();
    }
    // Set after the reset above, which clears showReport too. When the options are offered, the
    // user's other choices are left untouched.
    data.showReport = offered;
}

void WizardState::resetOutputOptions() {
    Data& data = sharedData();
    data.anonImageDates = false;
    data.setTimepoints = false;
    data.randomizePatients = false;
    data.timepointRB = "timepointRB0";
    data.exportAll = true;
    data.exportXRay = false;
    data.exportMRI = false;
    data.exportCT = false;
    data.showReport = false;
    data.preserveFolders = false;
    data.wizKeepBY.reset();
    data.wizAnonDOB.reset();
    // The fields are reset first, so the sheet, if there is one, shows its defaults over data that
    // already agrees.
    if (auto* sheet = data.optionsWindow) {
        sheet->showDefaultOptions();
    }
}

void WizardState::configureCredentialSteps() {
    auto* navigator = WizardNavigator::shared();
    if (!navigator) {
        return;
    }
    const Data& data = sharedData();
    CredentialSteps::Choice choice;
    choice.send = data.send;
    choice.save = data.save;
    choice.sendReason = data.sendReason;
    // A study is looked up for reason 1 only. An index outside the list leaves choice.study empty,
    // which is how the layout learns that none is chosen.
    if (data.sendReason == 1) {
        choice.study = studyAt(data.researchStudy);
    }
    choice.webSiteHost = bundleString("ORVANE_WEBSITE_HOST");
    emit navigator->credentialStepsChanged(CredentialSteps::layoutFor(choice));
}

void WizardState::resetSession() {
    Data& data = sharedData();
    // Has to come before fileMount is reset: the same call inside clearPatients then finds no
    // mount and changes nothing.
    setDiscAside();
    data.opticalURL.reset();
    data.opticalMount.reset();
    data.fileURL.reset();
    data.fileMount.reset();
    data.destURL.reset();
    clearPatients();
    resetSourceAndTarget(data);
    resetOutputOptions();
    data.currentMode = "wiz";
    resetAnswers(data);
    if (auto* report = data.reportWindow) {
        report->clearReport();
    }
    if (auto* navigator = WizardNavigator::shared()) {
        emit navigator->sessionReset();
    }
    // Comes last because it reads the target just cleared. With send and save both false, the
    // title is the upload one and the output options are withdrawn.
    updateAnonymizeButtonTitle();
}

void WizardState::removePatientRows(std::int64_t rowCount) {
    auto* table = patientTable();
    if (!table || rowCount <= 0) {
        return;
    }
    // Bounds the request by what the table shows, since the tree may hold more patients than there
    // are rows: 5 asked for with 3 shown removes 3. The bound also makes the cast to int lossless.
    const auto rows = std::min<std::int64_t>(rowCount, table->rowCount());
    table->model()->removeRows(0, static_cast<int>(rows));
}
void WizardState::releaseViews() {
    Data& data = sharedData();
    // The views go once the lock is released: a widget is never destroyed under it.
    std::vector<std::shared_ptr<SeriesThumbnail>> views;
    const std::lock_guard lock(data.patientMutex);
    for (const auto& patient : data.patientInfo) {
        // Check box pointers are only forgotten here, not deleted, whereas thumbnail views are
        // shared and may lose their last owner when the vector goes.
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
    // Nothing the viewers show may outlive the tree: an eraser drawn there would land on an
    // emptied record that no run reads.
    ViewerWindows::emptyViewers();
    std::int64_t rows = 0;
    {
        // Held for the count alone: the next two calls touch widgets, and releaseViews takes this
        // mutex itself.
        const std::lock_guard lock(data.patientMutex);
        rows = static_cast<std::int64_t>(data.patientInfo.size());
    }
    removePatientRows(rows);
    releaseViews();

    // The records go once the lock is released, with whatever they still hold.
    std::vector<std::shared_ptr<PatientInfo>> released;
    // Locals are destroyed in reverse order, so the lock must stay declared after the vector to be
    // let go before the records are.
    const std::lock_guard lock(data.patientMutex);
    for (const auto& patient : data.patientInfo) {
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                for (const auto& file : series->FileList) {
                    // Emptied from the innermost level outwards, so that a record someone else
                    // still shares keeps no frames, tags, files or erasers alive.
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
    data.patientTree.notRead.clear();
    data.nameCount = 0;
}

void WizardState::setDiscAside() {
    Data& data = sharedData();
    // A source without a mount leaves an earlier disc set aside.
    if (data.fileMount) {
        data.discSetAside = data.fileMount;
    }
}

void WizardState::clearPatients() {
    setDiscAside();
    dropPatients();
}

void WizardState::dropPatients() {
    // Thumbnail work is stopped before the records it draws from are emptied.
    if (auto* table = patientTable()) {
        table->stopThumbnails();
    }
    if (WizardScan::active()) {
        // Stopping does not wait, so the scan may still file something after the tree is emptied
        // below; passing true has that emptied as well once the scan has ended.
        WizardScan::stop(true);
    }
    emptyPatientTree();
    sharedData().scanned = false;
    // What the tree and the viewers held goes back to the system, not only to the allocator.
    if (sharedData().scanQueue) {
        MemoryTrim::soon(*sharedData().scanQueue);
    }
}

void WizardState::removeThumbnailStrip() {
    auto* table = patientTable();
    if (!table || !sharedData().thumbsDisplayed) {
        return;
    }
    // The order counts: showThumbnails runs with nothing selected, and that is what makes the
    // strip go.
    table->clearSelection();
    table->thumbnailStrip().showThumbnails();
}

bool WizardState::confirmDialog(const std::string& firstButton, const std::string& message,
                                const std::string& informativeText) {
    // Cancel is the second button, so only result 0 means going on.
    return showAlert(Alert{AlertStyle::warning, message, informativeText, {firstButton, "Cancel"}}) == 0;
}

std::int64_t WizardState::tickedPatientCount() {
    // The boxes as the table shows them, as page 3 counts them.
    const PatientTableView* table = WizardNavigator::shared() ? WizardNavigator::shared()->patientTable() : nullptr;
    std::int64_t ticked = 0;
    for (int row = 0; table && row < table->rowCount(); ++row) {
        const auto* box = table->boxAt(row);
        // A mixed box counts as ticked: four rows with a checked, a mixed, an unchecked and no box
        // give 2.
        ticked += box && box->checkState() != Qt::Unchecked ? 1 : 0;
    }
    return ticked;
}
