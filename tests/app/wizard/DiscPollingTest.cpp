#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "support/TempFolder.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

using DiscPolling = WizardTest;
namespace fs = std::filesystem;

namespace {

const std::string noDiscText = "No disc detected. Click Continue to try scanning again.";

std::string discURL() {
    return QUrl::fromLocalFile(QString::fromStdString(ScanTree::root().string() + "/")).toString().toStdString();
}

}  // namespace

TEST_F(DiscPolling, ATickThatFindsADiscShowsTheScanPageAndScansIt) {
    auto& first = *delegate->page<Step1Controller>();
    auto& discPage = *delegate->page<Step2aController>();
    auto& scanPage = *delegate->page<Step3Controller>();
    Data& data = sharedData();
    ASSERT_TRUE(first.checkForOpticalTimer.isActive());
    EXPECT_EQ(first.checkForOpticalTimer.interval(), 2000);

    first.checkForOptical();
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(scanPage.isVisible());
    EXPECT_TRUE(first.checkForOpticalTimer.isActive());

    disc.insert(ScanTree::root());
    first.checkForOptical();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(discPage.isVisible());
    EXPECT_TRUE(scanPage.isVisible());
    EXPECT_TRUE(scanPage.ContinueButton->isEnabled());
    EXPECT_EQ(scanPage.prevStep, "a");
    EXPECT_EQ(discPage.DriveLabel->text().toStdString(), discURL());
    EXPECT_EQ(discPage.NoDiscMessage->text().toStdString(), "Optical disc detected.");
    EXPECT_FALSE(first.checkForOpticalTimer.isActive()) << "stopped for good";
    EXPECT_FALSE(data.usingCD);
    EXPECT_EQ(data.fileURL, ScanTree::root());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
    EXPECT_TRUE(data.scanned);
    EXPECT_EQ(disc.sleeps, 0) << "one look, no waiting";
}

TEST_F(DiscPolling, ThePageForADiscSaysWhenThereIsNoneAndScansOneInsertedLater) {
    auto& first = *delegate->page<Step1Controller>();
    auto& discPage = *delegate->page<Step2aController>();
    first.CDDVDClick();
    EXPECT_EQ(disc.sleeps, 9) << "ten looks a second apart";
    EXPECT_FALSE(first.isVisible());
    EXPECT_TRUE(discPage.isVisible());

    discPage.ContinueClick();
    EXPECT_EQ(disc.sleeps, 9 + 4);
    EXPECT_TRUE(discPage.NoDiscMessage->isVisible());
    EXPECT_EQ(discPage.NoDiscMessage->text().toStdString(), noDiscText);
    EXPECT_TRUE(discPage.isVisible());

    disc.insert(ScanTree::root());
    discPage.ContinueClick();
    EXPECT_FALSE(discPage.isVisible());
    EXPECT_FALSE(discPage.NoDiscMessage->isVisible());
    EXPECT_EQ(discPage.NoDiscMessage->text().toStdString(), "Optical disc detected.");
    EXPECT_TRUE(delegate->page<Step3Controller>()->isVisible());
    EXPECT_TRUE(sharedData().usingCD);
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
    EXPECT_TRUE(first.checkForOpticalTimer.isActive()) << "the disc pages leave the timer running";
}

TEST_F(DiscPolling, ADiscTakenOutAfterTheDiscButtonLetsTheNextDiscBeScanned) {
    auto& first = *delegate->page<Step1Controller>();
    Data& data = sharedData();
    disc.insert(ScanTree::root());
    first.CDDVDClick();
    EXPECT_EQ(disc.sleeps, 0);
    EXPECT_TRUE(data.usingCD);
    EXPECT_EQ(delegate->page<Step2aController>()->DriveLabel->text().toStdString(), discURL());
    ASSERT_TRUE(waitForScan());

    disc.eject();
    first.checkForOptical();
    EXPECT_FALSE(data.usingCD);
    EXPECT_FALSE(data.scanned);

    disc.insert(ScanTree::otherRoot());
    first.checkForOptical();
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
    EXPECT_FALSE(first.checkForOpticalTimer.isActive());
}

TEST_F(DiscPolling, AdvancedModeAndTheFolderChoiceStopTheTimerForGood) {
    auto& first = *delegate->page<Step1Controller>();
    sharedData().currentMode = "adv";
    disc.insert(ScanTree::root());
    first.checkForOptical();
    EXPECT_FALSE(first.checkForOpticalTimer.isActive());
    EXPECT_FALSE(WizardScan::active());
    EXPECT_FALSE(delegate->page<Step3Controller>()->isVisible());

    sharedData().currentMode = "wiz";
    first.checkForOpticalTimer.start();
    first.FileSystemClick();
    EXPECT_FALSE(first.checkForOpticalTimer.isActive());
    EXPECT_FALSE(sharedData().usingCD);
    EXPECT_TRUE(delegate->page<Step2bController>()->isVisible());
}

// Mended: a disc found during a run would have emptied the tree the run was writing from.
TEST_F(DiscPolling, NoScanStartsByItselfWhileARunIsOn) {
    auto& first = *delegate->page<Step1Controller>();
    sharedData().runInProgress = true;
    disc.insert(ScanTree::root());
    first.checkForOptical();
    EXPECT_FALSE(WizardScan::active());
    EXPECT_FALSE(delegate->page<Step3Controller>()->isVisible());
    EXPECT_TRUE(first.checkForOpticalTimer.isActive());

    sharedData().runInProgress = false;
    first.checkForOptical();
    EXPECT_TRUE(delegate->page<Step3Controller>()->isVisible());
    ASSERT_TRUE(waitForScan());
}

// Mended: Back on page 4 and Another on page 6 emptied the tree, and the next tick scanned the
// disc still in the drive again, over page 1.
TEST_F(DiscPolling, BackOnPage4LeavesTheDiscInTheDriveAloneUntilTheDiscButtonAsks) {
    auto& first = *page<Step1Controller>();
    auto& scanPage = *page<Step3Controller>();
    disc.insert(ScanTree::root());
    first.CDDVDClick();
    ASSERT_TRUE(waitForScan());
    navigator().show(WizardPage::Step4);

    page<Step4Controller>()->BackClick();
    for (int tick = 0; tick < 3; ++tick) {
        first.checkForOptical();
    }
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(scanPage.isVisible());
    EXPECT_FALSE(WizardScan::active());
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(first.checkForOpticalTimer.isActive()) << "still waiting for the next disc";

    first.CDDVDClick();
    EXPECT_TRUE(scanPage.isVisible());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
}

TEST_F(DiscPolling, AfterAnotherOrResetOnlyPage2aOrTheNextDiscScansTheDiscAgain) {
    auto& first = *page<Step1Controller>();
    auto& discPage = *page<Step2aController>();
    auto& scanPage = *page<Step3Controller>();
    const auto restart = [&](void (Step6Controller::*action)()) {
        navigator().show(WizardPage::Step6);
        (page<Step6Controller>()->*action)();
        first.checkForOptical();
        first.checkForOptical();
        EXPECT_TRUE(first.isVisible());
        EXPECT_FALSE(scanPage.isVisible());
        EXPECT_FALSE(WizardScan::active());
        EXPECT_EQ(table().rowCount(), 0);
    };
    first.CDDVDClick();
    disc.insert(ScanTree::root());
    discPage.ContinueClick();
    ASSERT_TRUE(waitForScan());
    {
        SCOPED_TRACE("Another");
        restart(&Step6Controller::AnotherAction);
    }

    // Page 2a, as the disc button leaves it when it finds no disc.
    first.hide();
    navigator().show(WizardPage::Step2a);
    discPage.ContinueClick();
    EXPECT_TRUE(scanPage.isVisible());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
    {
        SCOPED_TRACE("Reset");
        restart(&Step6Controller::ResetAction);
    }

    // Taken out, the disc is no longer the one just finished: put in again, it is scanned.
    disc.eject();
    first.checkForOptical();
    disc.insert(ScanTree::root());
    first.checkForOptical();
    EXPECT_TRUE(scanPage.isVisible());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
}

// Mended: the set-aside mark was the mount path, and the timer does not look at the drive while a
// run is on, so another disc mounted at the same place during a run was never scanned.
TEST_F(DiscPolling, ADiscSwappedAtTheSameMountPointDuringARunIsScannedAfterAnother) {
    auto& first = *page<Step1Controller>();
    TempFolder drive;
    const fs::path mountPoint = drive.path() / "DISC";
    const auto mountDiscOf = [&](const fs::path& content) {
        fs::remove_all(mountPoint);
        fs::copy(content, mountPoint, fs::copy_options::recursive);
        disc.insert(mountPoint);
    };
    mountDiscOf(ScanTree::root());
    first.CDDVDClick();
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 2);

    sharedData().runInProgress = true;
    disc.eject();
    first.checkForOptical();
    mountDiscOf(ScanTree::otherRoot());
    first.checkForOptical();
    sharedData().runInProgress = false;
    EXPECT_EQ(table().rowCount(), 2) << "nothing scanned during the run";

    navigator().show(WizardPage::Step6);
    page<Step6Controller>()->AnotherAction();
    EXPECT_EQ(table().rowCount(), 0);
    first.checkForOptical();
    EXPECT_TRUE(page<Step3Controller>()->isVisible());
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
}
