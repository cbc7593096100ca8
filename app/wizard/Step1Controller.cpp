#include "app/wizard/Step1Controller.h"

#include "app/wizard/DiscCheck.h"
#include "app/wizard/FolderChooser.h"
#include "app/wizard/SourcePages.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/WizardScan.h"
#include "dicom/Data.h"

#include <QLabel>
#include <QPushButton>

#include "ui_Step1.h"

Step1Controller::Step1Controller(QWidget* parent) : QWidget(parent) {
    Ui::Step1 form;
    form.setupUi(this);
    CDDVDButton = form.CDDVDButton;
    FileSystemButton = form.FileSystemButton;

    connect(CDDVDButton, &QPushButton::clicked, this, &Step1Controller::CDDVDClick);
    connect(FileSystemButton, &QPushButton::clicked, this, &Step1Controller::FileSystemClick);
    connect(&checkForOpticalTimer, &QTimer::timeout, this, &Step1Controller::checkForOptical);
    checkForOpticalTimer.setInterval(2000);
    checkForOpticalTimer.start();
}

void Step1Controller::checkForOptical() {
    Data& data = sharedData();
    if (data.currentMode == "adv") {
        checkForOpticalTimer.stop();
        return;
    }
    // Emptying the tree for a new disc under a running run would take its files away.
    if (data.runInProgress) {
        return;
    }
    DiscCheck::findOpticalVolume(1);
    if (!data.opticalURL) {
        if (data.usingCD && data.scanned) {
            data.usingCD = false;
            data.scanned = false;
        }
        return;
    }
    if (data.scanned || data.scanning || WizardScan::active()) {
        return;
    }
    hide();
    auto* discPage = data.step2aViewController;
    if (discPage) {
        discPage->hide();
        discPage->DriveLabel->setText(SourcePages::volumeURLText(*data.opticalURL));
    }
    if (data.step2bViewController) {
        data.step2bViewController->hide();
    }
    data.fileURL = data.opticalURL;
    checkForOpticalTimer.stop();
    SourcePages::openScanPage("a", true);
    if (discPage) {
        discPage->NoDiscMessage->setText(QStringLiteral("Optical disc detected."));
    }
}

void Step1Controller::CDDVDClick() {
    Data& data = sharedData();
    DiscCheck::findOpticalVolume(10);
    hide();
    auto* discPage = data.step2aViewController;
    if (!data.opticalURL) {
        if (discPage) {
            discPage->show();
        }
        return;
    }
    data.usingCD = true;
    if (discPage) {
        discPage->DriveLabel->setText(SourcePages::volumeURLText(*data.opticalURL));
    }
    data.fileURL = data.opticalURL;
    SourcePages::openScanPage("a", true);
}

void Step1Controller::FileSystemClick() {
    Data& data = sharedData();
    hide();
    auto* folderPage = data.step2bViewController;
    if (folderPage) {
        folderPage->show();
    }
    data.usingCD = false;
    FolderChooser::chooseFolder(false, [](std::optional<std::filesystem::path> chosen) {
        if (auto* page = sharedData().step2bViewController) {
            page->sourceFolderChosen(std::move(chosen));
        }
    });
    checkForOpticalTimer.stop();
}
