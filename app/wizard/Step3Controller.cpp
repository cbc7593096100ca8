/*
 * Lists the scanned patients with a checkbox each and passes the user's choices on to their files.
 * Rows, status text and counts arrive as navigator signals while a scan runs. A changed box goes
 * through clickPatientSelect(), which updates the files, the series boxes on the strip and the
 * count of checked patients. Table rows and patient indexes are the same numbers, and the links
 * between patients and boxes are touched under patientMutex. During a run the selection and both
 * buttons are held.
 */
#include "app/wizard/Step3Controller.h"

#include "app/patients/FileSelection.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/patients/ThumbnailStrip.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/ReadingOrder.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <memory>
#include <mutex>

#include "ui_Step3.h"

Step3Controller::Step3Controller(WizardNavigator& navigator, QWidget* parent) : QWidget(parent), navigator_(navigator) {
    Ui::Step3 form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    FileCount = form.FileCount;
    PatientListTable = form.PatientListTable;
    patientNameView = form.patientNameView;
    ScanningMessage = form.ScanningMessage;
    MultiPatientAlert = form.MultiPatientAlert;
    MultiPatientMessage = form.MultiPatientMessage;
    VerifyMessage = form.VerifyMessage;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;

    connect(BackButton, &QPushButton::clicked, this, &Step3Controller::BackClick);
    connect(ContinueButton, &QPushButton::clicked, this, &Step3Controller::ContinueClick);

    navigator.setPatientTable(*patientNameView);
    connect(&navigator, &WizardNavigator::scanPageOpened, this, [this](const QString& from, bool continueEnabled) {
        ContinueButton->setEnabled(continueEnabled);
        prevStep = from.toStdString();
    });
    connect(&navigator, &WizardNavigator::patientAdded, this, &Step3Controller::addPatientRow);
    connect(&navigator, &WizardNavigator::scanStatusChanged, ScanningMessage,
            [label = ScanningMessage](const QString& scanningMessage) { label->setText(scanningMessage); });
    connect(&navigator, &WizardNavigator::fileCountChanged, FileCount, &QLabel::setText);
    connect(&navigator, &WizardNavigator::runInProgressChanged, this, &Step3Controller::holdSelectionForRun);
}

void Step3Controller::addPatientRow(std::int64_t index) {
    Data& data = sharedData();
    // The tree may no longer hold this patient when the notice is handled; then no row is made.
    const auto patient = data.patientTree.patientAt(index);
    if (!patient) {
        return;
    }
    auto box = std::make_unique<PatientSelectCheckbox>();
    // Checked and given its patient before stateChanged is connected, so this first state does not
    // run clickPatientSelect() for a row not yet in the table.
    box->setCheckState(Qt::Checked);
    box->patient = patient;
    // The box's state, not the click: a click, Space and an assistive Toggle all act once and alike.
    connect(box.get(), &QCheckBox::stateChanged, this, [this, sender = box.get()] { clickPatientSelect(sender); });
    {
        const std::lock_guard lock(data.patientMutex);
        patient->wizSelectBox = box.get();
    }
    // The row is the patient's index, which clickPatientSelect() relies on to get from a box back
    // to its patient. release() gives up ownership here as the table receives the box.
    patientNameView->insertPatientRow(static_cast<int>(index), box.release());
}

void Step3Controller::clickPatientSelect(PatientSelectCheckbox* sender) {
    const int row = patientNameView->rowOfBox(sender);
    const auto patient = sharedData().patientTree.patientAt(row);
    if (!patient) {
        return;
    }
    if (sharedData().runInProgress) {
        // A run is writing the selection: the box goes back to what it stands for.
        const std::lock_guard lock(sharedData().patientMutex);
        sender->showSelection(patient->selectionState());
        return;
    }
    // Only the files' own state shows a box mixed, quietly; a user's choice is on or off.
    if (sender->checkState() == Qt::PartiallyChecked) {
        return;
    }
    const bool selected = sender->checkState() == Qt::Checked;
    FileSelection::selectPatient(*patient, selected);
    // The strip shows the selected row's series, so their boxes need bringing into line just for
    // that row. A series without a box is passed over.
    if (ThumbnailStrip::selectedRow(*patientNameView) == row) {
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                if (series->selectBox) {
                    series->selectBox->showSelection(selected ? SelectState::allSelected : SelectState::noneSelected);
                }
            }
        }
    }
    refreshMultiPatientWarning();
}

void Step3Controller::holdSelectionForRun(bool running) {
    for (int row = 0; row < patientNameView->rowCount(); ++row) {
        if (auto* box = patientNameView->boxAt(row)) {
            box->setEnabled(!running);
        }
    }
    // The strip's boxes; those the strip makes during the run start disabled.
    for (auto* box : findChildren<SeriesSelect*>()) {
        box->setEnabled(!running);
    }
    if (running) {
        // Both states are saved before the buttons are disabled, so the end of the run restores a
        // Continue that was already off as off. Calls must alternate: a second true in a row would
        // save the disabled states, and both buttons would stay off afterwards.
        backEnabledBeforeRun_ = BackButton->isEnabled();
        continueEnabledBeforeRun_ = ContinueButton->isEnabled();
        BackButton->setEnabled(false);
        ContinueButton->setEnabled(false);
    } else {
        BackButton->setEnabled(backEnabledBeforeRun_);
        ContinueButton->setEnabled(continueEnabledBeforeRun_);
    }
}

void Step3Controller::refreshMultiPatientWarning() {
    int checked = 0;
    for (int row = 0; row < patientNameView->rowCount(); ++row) {
        const auto* box = patientNameView->boxAt(row);
        // A mixed box counts as a patient too, since some of its files are selected: checked,
        // mixed and unchecked boxes together give 2.
        checked += box && box->checkState() != Qt::Unchecked ? 1 : 0;
    }
    emit navigator_.checkedPatientsChanged(checked);
}

int Step3Controller::panelFloor() const {
    const QRect frame = PatientListTable->geometry();
    const int spacing = PatientListTable->layout() ? PatientListTable->layout()->spacing() : 0;
    const int strip = ThumbnailStrip::stripHeight(ThumbnailStrip::overlayScrollers(*patientNameView));
    // QRect::bottom() is the last row inside the frame, so 1 is added to get its edge. For a frame
    // with top 100 and height 400, a strip of 90 and spacing of 6, the result is 499 + 1 - 90 - 6
    // = 404.
    return frame.bottom() + 1 - strip - spacing;
}

void Step3Controller::BackClick() {
    // Empty until scanPageOpened has named the page that led here, so there is nowhere to go back
    // to yet.
    if (!prevStep) {
        return;
    }
    // The panel over this page goes with it.
    for (const auto panel : {WizardPage::Step4, WizardPage::Step5a, WizardPage::Step5b, WizardPage::Step5c,
                             WizardPage::Step5d, WizardPage::Step6}) {
        navigator_.hide(panel);
    }
    hide();
    navigator_.show(*prevStep == "a" ? WizardPage::Step2a : WizardPage::Step2b);
}

void Step3Controller::ContinueClick() {
    // Keeps page 4 from being asked for again while it is open; the next scanPageOpened sets the
    // button anew.
    ContinueButton->setEnabled(false);
    navigator_.show(WizardPage::Step4);
}

bool Step3Controller::focusNextPrevChild(bool next) {
    // Qt's own order takes over when the focus is on none of the page's stops or should move to a
    // panel over the page.
    return ReadingOrder::focusNext(*this, next) || QWidget::focusNextPrevChild(next);
}
