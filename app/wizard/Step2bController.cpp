/*
 * Takes the source folder from the panel to the scan. The panel's answer comes back through the
 * navigator's sourceFolderChosen signal, whether page 1 or this page opened it. The folder is
 * stored in the shared Data, and the scan then starts without a further click.
 */
#include "app/wizard/Step2bController.h"

#include "app/wizard/FolderChooser.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/SourcePages.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "platform/Alert.h"

#include <QLabel>
#include <QPushButton>

#include "ui_Step2b.h"

Step2bController::Step2bController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step2b form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    fileString = form.fileString;
    BrowseButton = form.BrowseButton;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;

    connect(BrowseButton, &QPushButton::clicked, this, &Step2bController::BrowseClick);
    connect(ContinueButton, &QPushButton::clicked, this, &Step2bController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step2bController::BackClick);
    connect(&navigator, &WizardNavigator::sourceFolderChosen, this,
            [this](const std::filesystem::path& folder) { sourceFolderChosen(folder); });
    connect(&navigator, &WizardNavigator::sessionReset, fileString, &QLabel::clear);
}

void Step2bController::BrowseClick() {
    SourcePages::chooseSourceFolder(navigator_);
}

void Step2bController::sourceFolderChosen(std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
        return;
    }
    Data& data = sharedData();
    fileString->setText(QString::fromStdString(FolderChooser::folderName(*chosen)));
    // Choosing the same folder twice leaves scanned as it was; going from one folder to another
    // clears it, so the old tree does not pass for the new folder's.
    if (!data.fileURL || *data.fileURL != *chosen) {
        data.fileURL = *chosen;
        data.scanned = false;
    }
    ContinueClick();
}

void Step2bController::ContinueClick() {
    Data& data = sharedData();
    if (!data.fileURL) {
        showAlert(Alert{AlertStyle::critical, "Please select a folder.", "", {}});
        return;
    }
    hide();
    // Page 3 opens with Continue disabled because page 4, which that button would open, is shown
    // at once. Page 4 comes second so that it follows the page it lies over.
    SourcePages::openScanPage(navigator_, "b", false);
    navigator_.show(WizardPage::Step4);
}

void Step2bController::BackClick() {
    SourcePages::backToFirstPage(navigator_, *this);
}
