/*
 * Binds the option controls to the shared Data fields in both directions. A change by the user
 * travels from the control's toggled signal to a click method, which writes the Data field at
 * once; each showing travels the other way, from showEvent through showDataValues. The flag
 * showingValues_ keeps the two apart, because setting a control from code emits the same signal as
 * a click. Closing therefore has nothing to store and nothing to undo: it only hides the sheet.
 */
#include "app/sheets/OutputOptionsWindowController.h"

#include "app/sheets/Sheet.h"
#include "app/Data.h"
#include "app/wizard/PageKeys.h"
#include "ui_OptionsWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>

OutputOptionsWindowController::OutputOptionsWindowController(QWidget* parent) : QDialog(parent) {
    // The form object ends with the constructor, but the widgets it made are children of this
    // dialog, so the pointers copied from it stay valid as long as the dialog lives.
    Ui::OptionsWindow form;
    form.setupUi(this);
    setTimepoints = form.setTimepoints;
    anonImageDates = form.anonImageDates;
    XRay = form.XRay;
    MRI = form.MRI;
    CT = form.CT;
    studyUIDRB = form.studyUIDRB;
    studyDateRB = form.studyDateRB;
    modalitiesCB = form.modalitiesCB;
    randomizePats = form.randomizePats;
    preserveFoldersCB = form.preserveFoldersCB;
    removePhysicianCB = form.removePhysicianCB;
    removeNonStandardCB = form.removeNonStandardCB;
    removePatientDemogCB_ = form.removePatientDemogCB;
    // It opens with the focus on its first box: the second of two quick presses on the button
    // that opened it would change an option unseen.
    PageKeys::install(*this, form.closeButton, PageKeys::Presses::afterReadingPause);

    follow(anonImageDates, &OutputOptionsWindowController::clickImageDates);
    follow(randomizePats, &OutputOptionsWindowController::clickRandomizePats);
    follow(setTimepoints, &OutputOptionsWindowController::clickTimepoint);
    // Switching from one radio button to the other emits toggled twice, off for the old one and on
    // for the new one. Only the "on" is acted upon, so timepointRB is written once, with the
    // chosen button's identifier.
    for (QRadioButton* button : {studyUIDRB, studyDateRB}) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (on && !showingValues_) {
                clickTimepointRB(button);
            }
        });
    }
    follow(modalitiesCB, &OutputOptionsWindowController::clickModalities);
    follow(XRay, &OutputOptionsWindowController::clickXRay);
    follow(MRI, &OutputOptionsWindowController::clickMRI);
    follow(CT, &OutputOptionsWindowController::clickCT);
    follow(preserveFoldersCB, &OutputOptionsWindowController::clickPreserveCB);
    follow(removePhysicianCB, &OutputOptionsWindowController::clickRemovePhysicianCB);
    follow(removeNonStandardCB, &OutputOptionsWindowController::clickRemoveNonStandardCB);
    follow(removePatientDemogCB_, &OutputOptionsWindowController::clickPatientDemogCB);
    connect(form.closeButton, &QPushButton::clicked, this, &OutputOptionsWindowController::clickClose);
}

// The flag is read when the signal arrives, not when the connection is made, so one connection
// serves both the user's changes and the silent filling of the controls.
void OutputOptionsWindowController::follow(QAbstractButton* control, void (OutputOptionsWindowController::*action)()) {
    connect(control, &QAbstractButton::toggled, this, [this, action] {
        if (!showingValues_) {
            (this->*action)();
        }
    });
}

// The leading :: below picks the free function; without it the name would find this method.
void OutputOptionsWindowController::beginSheet(QWidget* window) {
    mWindow = window;
    ::beginSheet(*this, mWindow);
}

void OutputOptionsWindowController::showDefaultOptions() {
    // The rollback puts the flag's former value back on leaving the method. Data is untouched
    // here, so the next showing replaces these defaults with whatever Data holds.
    const QScopedValueRollback showing(showingValues_, true);
    anonImageDates->setChecked(false);
    randomizePats->setChecked(false);
    setTimepoints->setChecked(false);
    // Radio buttons that exclude each other cannot both be off.
    for (auto* button : {studyUIDRB, studyDateRB}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
        button->setEnabled(false);
    }
    modalitiesCB->setChecked(false);
    for (auto* box : {XRay, MRI, CT}) {
        box->setChecked(false);
        box->setEnabled(false);
    }
    preserveFoldersCB->setChecked(false);
}

// Fits only a field with the same sense as its control; exportAll is the opposite of its box and
// is written directly in clickModalities.
void OutputOptionsWindowController::setOptionFlag(const QAbstractButton& sender, bool Data::*field) {
    sharedData().*field = sender.isChecked();
}

void OutputOptionsWindowController::clickImageDates() {
    setOptionFlag(*anonImageDates, &Data::anonImageDates);
}

void OutputOptionsWindowController::clickRandomizePats() {
    setOptionFlag(*randomizePats, &Data::randomizePatients);
}

// Switching timepoints off only disables the two radio buttons. Their state and Data's timepointRB
// stay, so the earlier choice is back when timepoints are switched on again.
void OutputOptionsWindowController::clickTimepoint() {
    setOptionFlag(*setTimepoints, &Data::setTimepoints);
    const bool on = setTimepoints->isChecked();
    studyUIDRB->setEnabled(on);
    studyDateRB->setEnabled(on);
}

void OutputOptionsWindowController::clickTimepointRB(QAbstractButton* sender) {
    // A button without an "identifier" property yields an invalid variant and so an empty string,
    // which is treated like a null sender: the earlier choice in Data stays.
    const auto identifier = sender ? sender->property("identifier").toString() : QString();
    if (identifier.isEmpty()) {
        return;
    }
    sharedData().timepointRB = identifier.toStdString();
}

void OutputOptionsWindowController::clickModalities() {
    auto& data = sharedData();
    // The box means "only the chosen modalities", the reverse of the field: ticked gives exportAll
    // = false and opens the three boxes, unticked gives true and clears them.
    data.exportAll = !modalitiesCB->isChecked();
    if (!data.exportAll) {
        XRay->setEnabled(true);
        MRI->setEnabled(true);
        CT->setEnabled(true);
        return;
    }
    for (auto* box : {XRay, MRI, CT}) {
        box->setChecked(false);
        box->setEnabled(false);
    }
    // Unticking a box emits toggled only if it was ticked, so the fields are also cleared
    // directly, whatever the boxes showed.
    data.exportXRay = false;
    data.exportMRI = false;
    data.exportCT = false;
}

void OutputOptionsWindowController::clickXRay() {
    setOptionFlag(*XRay, &Data::exportXRay);
}

void OutputOptionsWindowController::clickMRI() {
    setOptionFlag(*MRI, &Data::exportMRI);
}

void OutputOptionsWindowController::clickCT() {
    setOptionFlag(*CT, &Data::exportCT);
}

void OutputOptionsWindowController::clickPreserveCB() {
    setOptionFlag(*preserveFoldersCB, &Data::preserveFolders);
}

void OutputOptionsWindowController::clickRemovePhysicianCB() {
    setOptionFlag(*removePhysicianCB, &Data::removePhysician);
}

void OutputOptionsWindowController::clickRemoveNonStandardCB() {
    setOptionFlag(*removeNonStandardCB, &Data::removeNonStandard);
}

void OutputOptionsWindowController::clickPatientDemogCB() {
    setOptionFlag(*removePatientDemogCB_, &Data::removePatientDemog);
}

void OutputOptionsWindowController::clickClose() {
    endSheet(*this, mWindow);
}

// QDialog's own reject is not called, so closing this way emits neither rejected nor finished.
void OutputOptionsWindowController::reject() {
    clickClose();
}

void OutputOptionsWindowController::showEvent(QShowEvent* event) {
    // The controls are filled before the base class handles the event, and again at each showing,
    // so changes made to Data while the sheet was hidden appear.
    showDataValues();
    QDialog::showEvent(event);
}

// The controls follow the Data fields the run reads, not whatever state a
// control was last left in.
void OutputOptionsWindowController::showDataValues() {
    // Without the guard, filling the controls would alter Data halfway through. For example, if
    // modalitiesCB was left ticked and exportAll is now true, unticking it would run
    // clickModalities and clear exportXRay, exportMRI and exportCT before the lines below read
    // them.
    const QScopedValueRollback showing(showingValues_, true);
    const auto& data = sharedData();
    anonImageDates->setChecked(data.anonImageDates);
    randomizePats->setChecked(data.randomizePatients);
    preserveFoldersCB->setChecked(data.preserveFolders);
    removePhysicianCB->setChecked(data.removePhysician);
    removeNonStandardCB->setChecked(data.removeNonStandard);
    removePatientDemogCB_->setChecked(data.removePatientDemog);

    setTimepoints->setChecked(data.setTimepoints);
    studyUIDRB->setEnabled(data.setTimepoints);
    studyDateRB->setEnabled(data.setTimepoints);
    // Auto-exclusive radios: checking one unchecks the other.
    if (data.timepointRB == "timepointRB1") {
        studyDateRB->setChecked(true);
    } else {
        // Any value other than "timepointRB1" lands here, so one of the two is checked after each
        // showing, even while timepoints are off and both are disabled.
        studyUIDRB->setChecked(true);
    }

    modalitiesCB->setChecked(!data.exportAll);
    XRay->setChecked(data.exportXRay);
    MRI->setChecked(data.exportMRI);
    CT->setChecked(data.exportCT);
    for (auto* box : {XRay, MRI, CT}) {
        box->setEnabled(!data.exportAll);
    }
}
