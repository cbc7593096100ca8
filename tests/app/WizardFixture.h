#pragma once

#include "AppTestEnvironment.h"

#include "app/shell/AppDelegate.h"
#include "dicom/DiscProbe.h"
#include "anonymizer/PortalSettings.h"
#include "dicom/ResearchStudy.h"
#include "platform/MainQueue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class GraphicsView;
class PatientTableView;
class QWidget;
class QPoint;

using Visits = std::map<std::string, std::int64_t>;

// A research study as the portal lists it, logging in at "trial/login" and uploading to
// "trial/upload".
ResearchStudy researchStudy(const std::string& displayName, std::optional<Visits> visits = std::nullopt,
                            bool startSequenceChoice = false);

// The settings of a portal stand-in at baseUrl, with bounds short enough for a test.
PortalSettings testPortalAt(const std::string& baseUrl);

// The answers of a save-only run into destination, as the pages leave them: the report offered,
// the new name "Case", ID "C", numbered from 1.
void saveOnlyTo(const std::filesystem::path& destination);

// The lines of a text, such as the report's, without their line ends.
std::vector<std::string> lines(const std::string& text);

// A machine with one optical drive, laid out in a temporary folder, whose disc can be put in
// and taken out; its volume is mounted at a folder the test names.
class LaidOutDisc {
public:
    LaidOutDisc();

    DiscProbe probe();
    void insert(const std::filesystem::path& volume);
    void eject();

    int sleeps = 0;
    // The looks made while the busy cursor showed.
    int busySleeps = 0;

private:
    TempFolder folder;
    bool inserted = false;
    int mounts = 0;
};

// The Qt main queue, with a gate that holds a worker at its Nth synchronous call (before
// the call is made) until the test lets it go: a worker caught there is known to be in the
// middle of its work, and holds no lock.
class GatedMainQueue : public MainQueue {
public:
    GatedMainQueue();

    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;
    bool isMainThread() const override;

    // Holds the call number `call` (counted from 1) from now on.
    void holdAtSyncCall(int call);
    // Runs the event loop until a worker waits at the gate.
    bool waitUntilHeld();
    void release();
    // Lets the held worker go and holds its next synchronous call.
    void releaseAndHoldNext();

private:
    std::shared_ptr<MainQueue> inner;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int holdAt = 0;
    bool held = false;
};

// The application as it starts, with its pages in the main window and a drive with no disc.
// Every test leaves Data as it found it and no scan or thumbnail worker running.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the application as main does, on this drive, and shows its window.
    void launch();

    // Quits the application started for the test and starts it again, as from a fresh launch,
    // on the same drive.
    void relaunch();
    // Runs the event loop until no scan runs and the thumbnail queue is idle.
    void settle();
    // Runs the event loop until the start-up study list has refilled the study pop-up, which
    // it does from whatever Data holds by then.
    bool waitForStartUpStudyList();
    // Runs the event loop until a scan started now has ended; collects the status lines seen.
    bool waitForScan(std::set<std::string>* statusLines = nullptr);
    // Starts the folder road: page 2b's panel returns this folder.
    void chooseFolder(const std::filesystem::path& folder);
    // Scans ScanTree's folder and waits until the strip shows the first patient's two series.
    void scanTheTreeAndShowTheFirstPatient();

    // A double click as QTest makes it, then the release that ends it: QTest's own double click
    // leaves the button held in its state, so a later QTest pointer move would be a drag.
    static void doubleClick(QWidget& widget, QPoint at);

    PatientTableView& table();
    template <class Page>
    Page* page() {
        return delegate->page<Page>();
    }
    WizardNavigator& navigator() { return *delegate->navigator; }
    // The thumbnail views on the strip, left to right.
    std::vector<GraphicsView*> stripCells();
    std::string cellText(int row, int column);

    QApplication& application = testApplication();
    std::shared_ptr<AnsweringAlertPresenter> alerts;
    std::shared_ptr<GatedMainQueue> gate;
    LaidOutDisc disc;
    std::unique_ptr<AppDelegate> delegate;
};
