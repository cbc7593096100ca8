#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "app/patients/ThumbnailCell.h"
#include "dicom/PatientInfo.h"
#include "viewer/GraphicsView.h"

#include <QLabel>

#include <mutex>

namespace {

class ScanFaults : public WizardTest {
protected:
    // Starts the folder road and holds the scan once the first patient's row is in, at its
    // call for the first series' thumbnail, with files still to read.
    void startScanAndHoldItInTheMiddle(const std::filesystem::path& folder) {
        gate->holdAtSyncCall(3);
        chooseFolder(folder);
        ASSERT_TRUE(gate->waitUntilHeld());
        ASSERT_EQ(table().rowCount(), 1);
        ASSERT_TRUE(sharedData().scanning);
    }

    static std::vector<std::string> patientNames() {
        std::vector<std::string> names;
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& patient : sharedData().patientInfo) {
            names.push_back(patient->Name);
        }
        return names;
    }

    std::string fileCount() { return delegate->page<Step3Controller>()->FileCount->text().toStdString(); }
};

}  // namespace

// Mended: Back during a scan, then another folder, ran a second scan over the same tree.
TEST_F(ScanFaults, BackDuringAScanThenAnotherFolderNeverRunsTwoScansConcurrently) {
    startScanAndHoldItInTheMiddle(ScanTree::root());
    delegate->page<Step3Controller>()->BackClick();
    EXPECT_TRUE(delegate->page<Step2bController>()->isVisible());
    chooseFolder(ScanTree::otherRoot());
    EXPECT_TRUE(WizardScan::active());
    gate->release();

    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(patientNames(), std::vector<std::string>{"ZED^ZOEY"});
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(cellText(0, 1), "ZED^ZOEY");
    EXPECT_EQ(fileCount(), "1 Patients, 2 DICOM files found");
    EXPECT_EQ(sharedData().fileURL, ScanTree::otherRoot());
    EXPECT_TRUE(sharedData().scanned);
}

// Mended: emptying the tree (page 4's Back) during a scan emptied it under the running scan.
TEST_F(ScanFaults, EmptyingTheTreeDuringAScanStopsItFirstConcurrently) {
    startScanAndHoldItInTheMiddle(ScanTree::root());
    WizardState::clearPatients();
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_FALSE(sharedData().scanned) << "the source counts as not scanned";
    gate->release();

    ASSERT_TRUE(waitForScan());
    EXPECT_TRUE(patientNames().empty()) << "nothing the stopped scan filed stays";
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_EQ(sharedData().nameCount, 0);
    EXPECT_FALSE(sharedData().scanned);

    // The same folder again is scanned again, whole.
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(table().rowCount(), 2);
    EXPECT_EQ(fileCount(), "2 Patients, " + std::to_string(ScanTree::dicomFileCount()) + " DICOM files found");
}

// Mended: a source whose tree was emptied stayed marked scanned, so choosing it again gave an
// empty list.
TEST_F(ScanFaults, ASourceWhoseTreeWasEmptiedIsScannedAgain) {
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(table().rowCount(), 2);

    WizardState::clearPatients();
    EXPECT_TRUE(patientNames().empty());
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_FALSE(sharedData().scanned);

    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(patientNames(), (std::vector<std::string>{"DOE^JANE", "ROE^RICHARD "}));
    EXPECT_EQ(table().rowCount(), 2);
}

TEST_F(ScanFaults, TheSameFolderChosenTwiceIsScannedOnce) {
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    chooseFolder(ScanTree::root());
    EXPECT_FALSE(WizardScan::active());
    EXPECT_EQ(table().rowCount(), 2);
}

// Mended: the tree could be emptied while the thumbnail worker still used its records and views.
TEST_F(ScanFaults, EmptyingTheTreeWhileThumbnailsLoadRaceFree) {
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    settle();
    table().clearSelection();
    settle();
    std::vector<std::weak_ptr<GraphicsView>> views;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : sharedData().patientInfo.at(0)->StudyList) {
            for (const auto& series : study->SeriesList) {
                ThumbnailCell::viewOf(*series)->imageToDraw = std::nullopt;
                views.push_back(ThumbnailCell::viewOf(*series));
            }
        }
    }
    // Held after its first image was read, between two steps on the main thread.
    gate->holdAtSyncCall(3);
    table().selectRow(0);
    ASSERT_TRUE(gate->waitUntilHeld());
    ASSERT_EQ(stripCells().size(), 1u);
    ASSERT_TRUE(table().thumbDrawRunning());

    WizardState::clearPatients();
    EXPECT_TRUE(table().cancelThumbDraw());
    gate->release();
    settle();
    EXPECT_TRUE(stripCells().empty()) << "the stopped run leaves nothing behind";
    EXPECT_FALSE(table().thumbDrawRunning());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& view : views) {
        EXPECT_TRUE(view.expired()) << "the views went with the tree";
    }
}
