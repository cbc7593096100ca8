/*
 * Lets the user pick the folder that saved images go to and keeps it in the shared Data as
 * destURL. The folder panel reports through a callback, and Continue refuses to go on until a
 * destination exists. The send flag from page 4 then decides between the reason page and the new
 * identity page.
 */
#include "app/wizard/Step5aController.h"

#include "app/wizard/FolderChooser.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "platform/Alert.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "ui_Step5a.h"

Step5aController::Step5aController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step5a form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    DestFolder = form.DestFolder;
    BrowseButton = form.BrowseButton;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);

    connect(BrowseButton, &QPushButton::clicked, this, &Step5aController::BrowseClick);
    connect(ContinueButton, &QPushButton::clicked, this, &Step5aController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step5aController::BackClick);
    connect(&navigator, &WizardNavigator::sessionReset, DestFolder, &QLabel::clear);
}

void Step5aController::BrowseClick() {
    // The panel is free-standing and may outlive the page.
    FolderChooser::chooseFolder(
        true, [page = QPointer<Step5aController>(this)](const std::optional<std::filesystem::path>& chosen) {
            if (page) {
                page->destinationFolderChosen(chosen);
            }
        });
}

void Step5aController::destinationFolderChosen(const std::optional<std::filesystem::path>& chosen) {
    if (!chosen) {
        return;
    }
    // The label shows only what folderName returns, while the full path goes to destURL. Continue
    // tests destURL, so the label's text plays no part in the decision.
    DestFolder->setText(QString::fromStdString(FolderChooser::folderName(*chosen)));
    sharedData().destURL = *chosen;
}

void Step5aController::ContinueClick() {
    const Data& data = sharedData();
    if (!data.destURL) {
        showAlert(Alert{AlertStyle::critical, "Please select a folder to save images.", "", {}});
        return;
    }
    // With neither flag set there is no next page to pick: the choice below would take the missing
    // upload for saving only and open page 5d.
    if (!data.send && !data.save) {
        return;
    }
    navigator_.hide(WizardPage::Step5a);
    navigator_.show(data.send ? WizardPage::Step5b : WizardPage::Step5d);
}

void Step5aController::BackClick() {
    navigator_.hide(WizardPage::Step5a);
    navigator_.show(WizardPage::Step4);
}
