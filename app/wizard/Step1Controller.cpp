/*
 * Leads from the choice of source to a scan, by a button or by a timer that notices a disc. The
 * timer and the disc button both look for a volume, read the result from the shared Data, announce
 * it with discFound and open page 3. The folder button opens page 2b and leaves the rest to the
 * folder panel's answer. Data's scanned, usingCD and discSetAside decide whether a tick may start
 * a scan by itself.
 */
#include "app/wizard/Step1Controller.h"

#include "app/wizard/BusyCursor.h"
#include "app/wizard/DiscCheck.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/SourcePages.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"

#include <QPushButton>

#include "ui_Step1.h"

Step1Controller::Step1Controller(WizardNavigator& navigator, QWidget* parent) : QWidget(parent), navigator_(navigator) {
    Ui::Step1 form;
    form.setupUi(this);
    PageKeys::install(*this, nullptr);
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
        // An empty drive lifts the mark, so the same disc put in again is scanned like a new one.
        data.discSetAside.reset();
        // Once the disc is out, its tree no longer counts as scanned, which lets the next disc
        // past the check below. A folder's tree has usingCD false and keeps its flag.
        if (data.usingCD && data.scanned) {
            data.usingCD = false;
            data.scanned = false;
        }
        return;
    }
    if (data.discSetAside && data.discSetAside == data.opticalMount) {
        return;
    }
    data.discSetAside.reset();
    // A tick does not replace patients already listed or disturb a scan under way; the disc button
    // can.
    if (data.scanned || data.scanning || WizardScan::active()) {
        return;
    }
    hide();
    navigator_.hide(WizardPage::Step2a);
    emit navigator_.discFound(SourcePages::volumeURLText(*data.opticalURL));
    navigator_.hide(WizardPage::Step2b);
    data.fileURL = data.opticalURL;
    checkForOpticalTimer.stop();
    SourcePages::openScanPage(navigator_, "a", true);
    emit navigator_.discScanOpened();
}

void Step1Controller::CDDVDClick() {
    Data& data = sharedData();
    {
        // Up to ten looks a second apart.
        const BusyCursor busy;
        DiscCheck::findOpticalVolume(10);
    }
    hide();
    // With no disc, usingCD and fileURL stay as they were, and page 2a sets them if its own look
    // succeeds.
    if (!data.opticalURL) {
        navigator_.show(WizardPage::Step2a);
        return;
    }
    data.usingCD = true;
    data.discSetAside.reset();
    SourcePages::dropTreeOfAnotherSource();
    emit navigator_.discFound(SourcePages::volumeURLText(*data.opticalURL));
    data.fileURL = data.opticalURL;
    SourcePages::openScanPage(navigator_, "a", true);
}

void Step1Controller::FileSystemClick() {
    Data& data = sharedData();
    hide();
    navigator_.show(WizardPage::Step2b);
    data.usingCD = false;
    SourcePages::chooseSourceFolder(navigator_);
    checkForOpticalTimer.stop();
}
