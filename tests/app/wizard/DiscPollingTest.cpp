#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "support/TempFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

namespace fs = std::filesystem;

namespace {

const std::string noDiscText = "No disc detected. Click Continue to try scanning again.";

std::string discURL() {
    return QUrl::fromLocalFile(QString::fromStdString(ScanTree::root().string() + "/")).toString().toStdString();
}

// A drive whose discs are all mounted at one place, as a desktop mounts discs of one label:
// only the mount tells them apart.
class OneMountPoint {
public:
    explicit OneMountPoint(LaidOutDisc& disc) : disc_(disc) {}

    void insert(const fs::path& content) {
        fs::remove_all(mountPoint());
        fs::copy(content, mountPoint(), fs::copy_options::recursive);
        disc_.insert(mountPoint());
    }

    fs::path mountPoint() const { return drive_.path() / "DISC"; }

private:
    LaidOutDisc& disc_;
    TempFolder drive_;
};

std::size_t filesUnder(const fs::path& root) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

}  // namespace

class DiscPolling : public WizardTest {
protected:
    // A save-only run over the tree, held in its middle while `duringRun` runs: once every file
    // is written, so that a disc swapped there takes no file from under it, and before it ends.
    // Then it is let go with the timer in its real order: the first tick comes while
    // "Anonymization Complete" is still open.
    void runHeldBeforeItsEnd(const std::function<void()>& duringRun) {
        Data& data = sharedData();
        TempFolder destination;
        data.send = false;
        data.save = true;
        data.destURL = destination.path();
        data.wizPatientName = "Case";
        data.wizPatientID = "C";
        data.wizSequenceNumber = "1";
        // Call 1 shows the working state; the first file's progress comes after it.
        gate->holdAtSyncCall(2);
        emit navigator().runRequested(data.comm);
        ASSERT_TRUE(gate->waitUntilHeld());
        while (filesUnder(destination.path()) < static_cast<std::size_t>(ScanTree::dicomFileCount())) {
            gate->releaseAndHoldNext();
            ASSERT_TRUE(gate->waitUntilHeld());
        }
        duringRun();

        std::string openWhenTicked;
        alerts->whileOpen([&] {
            openWhenTicked = alerts->shown().back().message;
            page<Step1Controller>()->checkForOptical();
        });
        gate->release();
        ASSERT_TRUE(processEventsUntil([&] { return !data.runInProgress.load(); }));
        settle();
        EXPECT_EQ(openWhenTicked, "Anonymization Complete");
    }

    // Disc A, opened by the disc button, then a run over it during which `duringRun` runs, then
    // Another and one tick on page 1.
    void runOverTheDiscThenAnother(OneMountPoint& drive, const std::function<void()>& duringRun) {
        drive.insert(ScanTree::root());
        page<Step1Controller>()->CDDVDClick();
        ASSERT_TRUE(waitForScan());
        settle();
        ASSERT_EQ(table().rowCount(), 2);
        runHeldBeforeItsEnd(duringRun);
        EXPECT_EQ(table().rowCount(), 2) << "nothing scanned during the run";

        page<Step6Controller>()->AnotherAction();
        EXPECT_EQ(table().rowCount(), 0);
        EXPECT_TRUE(page<Step1Controller>()->isVisible());
        page<Step1Controller>()->checkForOptical();
    }
};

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

// Mended: the set-aside mark was whichever disc the timer had looked at last. The first tick
// after a run, with "Anonymization Complete" still open, looks at the disc swapped during it,
// and Another set that disc aside unscanned.
TEST_F(DiscPolling, ADiscSwappedDuringARunIsScannedByTheFirstTickAfterAnother) {
    auto& first = *page<Step1Controller>();
    OneMountPoint drive(disc);
    runOverTheDiscThenAnother(drive, [&] {
        disc.eject();
        first.checkForOptical();
        drive.insert(ScanTree::otherRoot());
        first.checkForOptical();
    });
    EXPECT_TRUE(page<Step3Controller>()->isVisible());
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
}

TEST_F(DiscPolling, TheDiscLeftInDuringARunIsNotScannedAgainAfterAnother) {
    auto& first = *page<Step1Controller>();
    OneMountPoint drive(disc);
    runOverTheDiscThenAnother(drive, [&] { first.checkForOptical(); });
    first.checkForOptical();
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(page<Step3Controller>()->isVisible());
    EXPECT_FALSE(WizardScan::active());
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(first.checkForOpticalTimer.isActive()) << "still waiting for the next disc";
}

// Mended, as above, when the disc was found at start-up, which leaves the timer running: it looks
// at the disc swapped in, which is not the one whose patients Back empties.
TEST_F(DiscPolling, BackOnPage4SetsAsideTheDiscWhoseScanFilledTheTreeNotTheOneLookedAtSince) {
    Data& data = sharedData();
    OneMountPoint drive(disc);
    // The application about to quit must not find the disc first.
    page<Step1Controller>()->checkForOpticalTimer.stop();
    drive.insert(ScanTree::root());
    relaunch();
    ASSERT_TRUE(waitForScan());
    const auto opened = data.opticalMount;
    ASSERT_TRUE(opened);

    auto& restarted = *page<Step1Controller>();
    disc.eject();
    restarted.checkForOptical();
    drive.insert(ScanTree::otherRoot());
    restarted.checkForOptical();
    ASSERT_TRUE(data.opticalMount);
    EXPECT_NE(data.opticalMount, opened);
    EXPECT_EQ(table().rowCount(), 2) << "the tree still holds the disc first opened";

    page<Step3Controller>()->ContinueClick();
    page<Step4Controller>()->BackClick();
    EXPECT_EQ(data.discSetAside, opened);
}

// Mended, as above, when the disc was found at start-up, which leaves the timer running: it
// looks at the disc swapped in.
TEST_F(DiscPolling, ResetSetsAsideTheDiscFoundAtStartUpSoTheOneSwappedInIsScanned) {
    OneMountPoint drive(disc);
    drive.insert(ScanTree::root());
    relaunch();
    ASSERT_TRUE(page<Step3Controller>()->isVisible());
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 2);

    auto& restarted = *page<Step1Controller>();
    EXPECT_TRUE(restarted.checkForOpticalTimer.isActive());
    disc.eject();
    restarted.checkForOptical();
    drive.insert(ScanTree::otherRoot());
    restarted.checkForOptical();
    EXPECT_EQ(table().rowCount(), 2) << "a disc found at start-up stays until the user moves on";

    navigator().show(WizardPage::Step6);
    page<Step6Controller>()->ResetAction();
    restarted.checkForOptical();
    EXPECT_TRUE(page<Step3Controller>()->isVisible());
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
}

namespace {

// How disc A's scan came about, and how the user asks for the disc in the drive again after Back.
enum class FirstScan { startUp, tick, discButton };
enum class AskAgain { page2aContinue, discButton };

std::string roadName(const testing::TestParamInfo<std::tuple<FirstScan, AskAgain>>& info) {
    const auto [first, again] = info.param;
    const char* firstNames[] = {"StartUp", "Tick", "DiscButton"};
    const char* againNames[] = {"ThenPage2aContinue", "ThenTheDiscButton"};
    return std::string(firstNames[static_cast<int>(first)]) + againNames[static_cast<int>(again)];
}

}  // namespace

// The disc timer ticks for real here (at a short interval), between every step the user takes.
class DiscSwap : public DiscPolling, public testing::WithParamInterface<std::tuple<FirstScan, AskAgain>> {
protected:
    // The drive's folder goes with the test body: a quick tick must not scan its place meanwhile.
    void TearDown() override {
        first().checkForOpticalTimer.stop();
        DiscPolling::TearDown();
    }

    Step1Controller& first() { return *page<Step1Controller>(); }

    // Lets the timer tick a few times, if it still runs.
    void letTheTimerTick() {
        QTimer& timer = first().checkForOpticalTimer;
        timer.setInterval(10);
        int ticks = 0;
        const auto counting = QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        processEventsUntil([&] { return ticks >= 3 || !timer.isActive(); });
        QObject::disconnect(counting);
    }

    // Disc A (ScanTree's two patients) scanned by the road of the parameter.
    void scanDiscA(OneMountPoint& drive) {
        if (std::get<0>(GetParam()) == FirstScan::startUp) {
            // The application about to quit must not find the disc first.
            first().checkForOpticalTimer.stop();
        }
        drive.insert(ScanTree::root());
        switch (std::get<0>(GetParam())) {
            case FirstScan::startUp:
                relaunch();
                break;
            case FirstScan::tick:
                letTheTimerTick();
                break;
            case FirstScan::discButton:
                first().CDDVDClick();
                break;
        }
        ASSERT_TRUE(page<Step3Controller>()->isVisible());
        ASSERT_TRUE(waitForScan());
        settle();
        ASSERT_EQ(table().rowCount(), 2);
    }

    // Back from page 3 to page 2a, and on to page 1 when the disc button asks again.
    void goBack() {
        page<Step3Controller>()->BackClick();
        ASSERT_TRUE(page<Step2aController>()->isVisible());
        if (std::get<1>(GetParam()) == AskAgain::discButton) {
            page<Step2aController>()->BackClick();
            ASSERT_TRUE(first().isVisible());
        }
        letTheTimerTick();
    }

    void askForTheDiscAgain() {
        if (std::get<1>(GetParam()) == AskAgain::discButton) {
            first().CDDVDClick();
        } else {
            page<Step2aController>()->ContinueClick();
        }
        EXPECT_TRUE(page<Step3Controller>()->isVisible());
        EXPECT_EQ(page<Step3Controller>()->prevStep, "a");
    }

    // Save only through the pages, as "Case" numbered from 1 with the ID "C": the files written.
    std::size_t saveThroughThePages(const fs::path& destination) {
        page<Step3Controller>()->ContinueClick();
        page<Step4Controller>()->SaveOnlyButton->click();
        auto& destinationPage = *page<Step5aController>();
        destinationPage.destinationFolderChosen(destination);
        destinationPage.ContinueButton->click();
        auto& identity = *page<Step5dController>();
        identity.newPatientName->setText(QStringLiteral("Case"));
        identity.newPatientID->setText(QStringLiteral("C"));
        identity.RepeatField->setText(QStringLiteral("1"));
        identity.anonymizeButton->click();
        EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
        settle();
        return filesUnder(destination);
    }
};

// Mended: the scan does nothing while the tree is marked scanned, and on these roads nothing
// cleared the mark: page 3 listed the disc taken out, and a run read its paths on the new disc.
TEST_P(DiscSwap, ADiscSwappedBehindPage3IsTheOneScannedAndWritten) {
    OneMountPoint drive(disc);
    scanDiscA(drive);
    const auto scans = WizardScan::generation();
    goBack();

    // Swapped between two ticks: the timer sees disc A, then disc B, never an empty drive.
    disc.eject();
    drive.insert(ScanTree::otherRoot());
    letTheTimerTick();
    EXPECT_EQ(WizardScan::generation(), scans) << "the timer leaves a scanned tree alone";

    askForTheDiscAgain();
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(WizardScan::generation(), scans + 1);
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
    EXPECT_EQ(sharedData().fileMount, sharedData().opticalMount);

    TempFolder destination;
    alerts = AnsweringAlertPresenter::install();
    EXPECT_EQ(saveThroughThePages(destination.path()), 2u);
    ASSERT_FALSE(alerts->shown().empty());
    EXPECT_EQ(alerts->shown().back().message, "Anonymization Complete");
}

TEST_P(DiscSwap, TheDiscLeftInIsNotScannedAgain) {
    OneMountPoint drive(disc);
    scanDiscA(drive);
    const auto scans = WizardScan::generation();
    goBack();

    askForTheDiscAgain();
    letTheTimerTick();
    EXPECT_FALSE(WizardScan::active());
    EXPECT_EQ(WizardScan::generation(), scans);
    EXPECT_EQ(table().rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Roads, DiscSwap,
                         testing::Combine(testing::Values(FirstScan::startUp, FirstScan::tick, FirstScan::discButton),
                                          testing::Values(AskAgain::page2aContinue, AskAgain::discButton)),
                         roadName);

// The road that already worked, with the timer ticking for real: after the disc button's scan,
// a tick that sees the drive empty lets the next tick scan the disc put in.
TEST_F(DiscPolling, AfterTheDiscButtonATickingTimerScansTheDiscPutInAfterAnEmptyDrive) {
    auto& first = *page<Step1Controller>();
    OneMountPoint drive(disc);
    drive.insert(ScanTree::root());
    first.CDDVDClick();
    ASSERT_TRUE(waitForScan());
    page<Step3Controller>()->BackClick();
    first.checkForOpticalTimer.setInterval(10);

    disc.eject();
    ASSERT_TRUE(processEventsUntil([] { return !sharedData().scanned.load(); }));
    drive.insert(ScanTree::otherRoot());
    ASSERT_TRUE(processEventsUntil([&] { return page<Step3Controller>()->isVisible(); }));
    EXPECT_FALSE(first.checkForOpticalTimer.isActive()) << "the tick that opened the scan stopped it";
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
}
