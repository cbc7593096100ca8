/*
 * Turns the choice between uploading, saving or both into the shared Data's send and save flags,
 * then swaps this page for the one with the next question. A choice writes both flags, so nothing
 * from an earlier visit survives in them. Pages 5a, 5b and 5d read the flags later to pick their
 * own next or previous page.
 */
#include "app/wizard/Step4Controller.h"

#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"

#include <QPushButton>

#include "ui_Step4.h"

Step4Controller::Step4Controller(WizardNavigator& navigator, QWidget* parent) : QWidget(parent), navigator_(navigator) {
    Ui::Step4 form;
    form.setupUi(this);
    PageKeys::install(*this, nullptr);
    SendOnlyButton = form.SendOnlyButton;
    SaveOnlyButton = form.SaveOnlyButton;
    SendAndSaveButton = form.SendAndSaveButton;
    BackButton = form.BackButton;
    AdvancedButton = form.AdvancedButton;
    styleStepPanel(*this);

    // The advanced mode would leave the window without a page and without a way back.
    AdvancedButton->hide();
    connect(SendOnlyButton, &QPushButton::clicked, this, &Step4Controller::SendOnlyClick);
    connect(SaveOnlyButton, &QPushButton::clicked, this, &Step4Controller::SaveOnlyClick);
    connect(SendAndSaveButton, &QPushButton::clicked, this, &Step4Controller::SendAndSaveClick);
    connect(BackButton, &QPushButton::clicked, this, &Step4Controller::BackClick);
}

void Step4Controller::SendOnlyClick() {
    Data& data = sharedData();
    data.send = true;
    data.save = false;
    // Called after both flags are set, so a title built from them cannot see half of the new
    // choice and half of the old.
    WizardState::updateAnonymizeButtonTitle();
    navigator_.hide(WizardPage::Step4);
    navigator_.show(WizardPage::Step5b);
}

void Step4Controller::SaveOnlyClick() {
    chooseSave(false);
}

void Step4Controller::SendAndSaveClick() {
    chooseSave(true);
}

void Step4Controller::chooseSave(bool send) {
    Data& data = sharedData();
    data.send = send;
    data.save = true;
    WizardState::updateAnonymizeButtonTitle();
    navigator_.hide(WizardPage::Step4);
    navigator_.show(WizardPage::Step5a);
}

// The source, the target and the answers stay: choosing the same source again scans it anew.
void Step4Controller::BackClick() {
    navigator_.hide(WizardPage::Step4);
    // Page 4 was opened over page 3, which is still up behind it, so both must be hidden before
    // page 1 is shown.
    navigator_.hide(WizardPage::Step3);
    WizardState::removeThumbnailStrip();
    WizardState::clearPatients();
    navigator_.show(WizardPage::Step1);
}
