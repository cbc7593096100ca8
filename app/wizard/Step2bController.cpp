#include "app/wizard/Step2bController.h"

#include "app/wizard/FolderChooser.h"
#include "app/wizard/SourcePages.h"
#include "app/wizard/Step4Controller.h"
#include "dicom/Data.h"
#include "platform/Alert.h"

#include <QLabel>
#include <QPushButton>

#include "ui_Step2b.h"

Step2bController::Step2bController(QWidget* parent) : QWidget(parent) {
    Ui::Step2b form;
    form.setupUi(this);
    fileString = form.fileString;
    BrowseButton = form.BrowseButton;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;

    connect(BrowseButton, &QPushButton::clicked, this, &Step2bController::BrowseClick);
    connect(ContinueButton, &QPushButton::clicked, this, &Step2bController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step2bController::BackClick);
}

void Step2bController::BrowseClick() {
    FolderChooser::chooseFolder(false, [](std::optional<std::filesystem::path> chosen) {
        if (auto* page = sharedData().step2bViewController) {
            page->sourceFolderChosen(std::move(chosen));
        }
    });
}

void Step2bController::sourceFolderChosen(std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
        return;
    }
    Data& data = sharedData();
    const auto name = chosen->has_filename() ? chosen->filename() : chosen->parent_path().filename();
    fileString->setText(QString::fromStdString(name.string()));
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
    SourcePages::openScanPage("b", false);
    if (auto* target = data.step4ViewController) {
        target->show();
    }
}

void Step2bController::BackClick() {
    SourcePages::backToFirstPage(*this);
}
