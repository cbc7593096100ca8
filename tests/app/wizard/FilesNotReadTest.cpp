#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "support/TempFolder.h"

#include <QLabel>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The files of ScanTree that a scan reads, in the order it meets them.
const std::vector<std::string> treeFiles = {
    "patient1/CT1.1/IM1.dcm", "patient1/CT1.1/IM2.dcm", "patient1/CT1.1/IM3.dcm", "patient1/MR1.2/IM1.dcm",
    "patient1/MR1.2/IM2.dcm", "patient2/CT2.1/IM1.dcm", "patient2/CT2.1/IM2.dcm", "patient2/MR3.1/IM1.dcm"};

const std::string discGone = "the disc was taken out during the scan";

std::size_t filesUnder(const fs::path& root) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// A disc holding a copy of ScanTree, which can be taken out while it is read: the desktop then
// unmounts its volume, and the folder it was mounted at goes with it.
class CopiedDisc {
public:
    explicit CopiedDisc(LaidOutDisc& drive) : drive_(drive) {}

    fs::path volume() const { return folder_.path() / "DISC"; }
    void putIn() {
        fs::copy(ScanTree::root(), volume(), fs::copy_options::recursive);
        drive_.insert(volume());
    }
    void takeOut() {
        drive_.eject();
        fs::remove_all(volume());
    }

private:
    LaidOutDisc& drive_;
    TempFolder folder_;
};

}  // namespace

class FilesNotRead : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        sharedData().reportWindow->clearReport();
        // The tests look at the drive themselves.
        page<Step1Controller>()->checkForOpticalTimer.stop();
    }

    void TearDown() override {
        if (auto* report = sharedData().reportWindow) {
            report->clickClose();
        }
        WizardTest::TearDown();
    }

    // Starts a scan and, once it has filed the first file, runs `lose` before it goes on.
    void scanLosingFiles(const std::function<void()>& start, const std::function<void()>& lose) {
        // Call 3: the first series' thumbnail, as the first file is filed.
        gate->holdAtSyncCall(3);
        start();
        ASSERT_TRUE(gate->waitUntilHeld());
        lose();
        gate->release();
        ASSERT_TRUE(waitForScan());
        settle();
    }

    // A save-only run over the tree as it stands, to its end. The report is left to show itself:
    // an upload run does not offer it.
    void saveOnlyRun(const fs::path& destination) {
        saveOnlyTo(destination);
        sharedData().showReport = false;
        emit navigator().runRequested(sharedData().comm);
        ASSERT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
        settle();
    }

    std::string statusLine() { return page<Step3Controller>()->ScanningMessage->text().toStdString(); }
    std::string fileCount() { return page<Step3Controller>()->FileCount->text().toStdString(); }
    static std::string report() { return sharedData().reportWindow->reportText().toStdString(); }

    static std::vector<std::string> notRead() {
        std::vector<std::string> named;
        for (const UnreadFile& file : sharedData().patientTree.notReadSnapshot()) {
            named.push_back(file.url.string() + " (" + file.reason + ")");
        }
        return named;
    }
};

// Files a folder or a disc could not give: page 3 says how many, the run's report names each of
// them before the first series, the end alert says how many were not anonymized, and the files
// that were read are written as before.
TEST_F(FilesNotRead, Page3TheReportAndTheEndAlertNameEveryFileTheScanCouldNotRead) {
    const TempFolder folder;
    const fs::path source = folder.path() / "source";
    fs::copy(ScanTree::root(), source, fs::copy_options::recursive);
    CopiedDisc drive(disc);
    const struct {
        const char* road;
        std::function<void()> start;
        std::function<void()> lose;
        fs::path root;
        std::vector<std::string> lost;
        std::string reason;
        std::string status;
        std::string count;
    } cases[] = {
        {"files deleted before their turn", [&] { chooseFolder(source); },
         [&] {
             fs::remove(source / treeFiles[4]);
             fs::remove(source / treeFiles[5]);
         },
         source, {treeFiles[4], treeFiles[5]}, "it was no longer there when its turn came",
         "Scan Complete. 2 files could not be read.", "2 Patients, 6 DICOM files found"},
        {"the disc taken out and put back after the scan",
         [&] {
             drive.putIn();
             page<Step1Controller>()->CDDVDClick();
         },
         [&] { drive.takeOut(); }, drive.volume(), std::vector<std::string>(treeFiles.begin() + 1, treeFiles.end()),
         discGone,
         "The disc was taken out during the scan: 7 files could not be read. Put it back and scan it again.",
         "1 Patients, 1 DICOM files found"},
    };
    for (const auto& lossCase : cases) {
        SCOPED_TRACE(lossCase.road);
        sharedData().reportWindow->clearReport();
        scanLosingFiles(lossCase.start, lossCase.lose);
        EXPECT_EQ(statusLine(), lossCase.status);
        EXPECT_EQ(fileCount(), lossCase.count);
        std::vector<std::string> expected;
        for (const std::string& file : lossCase.lost) {
            expected.push_back((lossCase.root / file).string() + " (" + lossCase.reason + ")");
        }
        EXPECT_EQ(notRead(), expected);

        if (!fs::exists(lossCase.root)) {
            drive.putIn();
        }
        const TempFolder destination;
        const auto shownBefore = alerts->shown().size();
        saveOnlyRun(destination.path());
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), shownBefore + 1);
        EXPECT_EQ(shown.back().message, "Anonymization Complete");
        EXPECT_EQ(shown.back().informativeText,
                  std::to_string(lossCase.lost.size()) +
                      " files of the source could not be read, so they were not anonymized. The report names them.");
        EXPECT_EQ(filesUnder(destination.path()), treeFiles.size() - lossCase.lost.size());
        EXPECT_TRUE(sharedData().reportWindow->isVisible());
        const auto reportLines = lines(report());
        ASSERT_GT(reportLines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(reportLines[i + 1], "Not read: " + expected[i]);
        }
        EXPECT_EQ(report().find("Not read: ", report().find(expected.back())), std::string::npos);
        sharedData().reportWindow->clickClose();
        page<Step6Controller>()->AnotherAction();
        EXPECT_TRUE(notRead().empty()) << "they go with the patients";
    }
}

// The disc taken out during its scan and put back: page 3 said so, and the disc button scans it
// again, whole. On the start-up road the disc-polling timer does it when the disc is back.
TEST_F(FilesNotRead, ADiscTakenOutDuringItsScanIsScannedWholeOnceItIsBack) {
    const struct {
        const char* road;
        std::function<void()> start;
        std::function<void()> again;
    } cases[] = {
        {"disc button", [&] { page<Step1Controller>()->CDDVDClick(); },
         [&] {
             page<Step3Controller>()->BackClick();
             page<Step2aController>()->BackClick();
             page<Step1Controller>()->CDDVDClick();
         }},
        {"start-up", [&] { relaunch(); }, [&] { page<Step1Controller>()->checkForOptical(); }},
    };
    for (const auto& road : cases) {
        SCOPED_TRACE(road.road);
        CopiedDisc drive(disc);
        drive.putIn();
        scanLosingFiles(road.start, [&] { drive.takeOut(); });
        EXPECT_EQ(statusLine(),
                  "The disc was taken out during the scan: 7 files could not be read. Put it back and scan it again.");
        EXPECT_EQ(table().rowCount(), 1);
        page<Step1Controller>()->checkForOptical();
        EXPECT_EQ(table().rowCount(), 1) << "a look at the empty drive changes nothing";

        drive.putIn();
        road.again();
        EXPECT_TRUE(page<Step3Controller>()->isVisible());
        ASSERT_TRUE(waitForScan());
        settle();
        EXPECT_EQ(statusLine(), "Scan Complete.");
        EXPECT_EQ(fileCount(), "2 Patients, 8 DICOM files found");
        EXPECT_EQ(table().rowCount(), 2);
        EXPECT_TRUE(notRead().empty());
        EXPECT_TRUE(sharedData().scanned);

        navigator().show(WizardPage::Step6);
        page<Step6Controller>()->ResetAction();
        disc.eject();
        page<Step1Controller>()->checkForOptical();
    }
}
