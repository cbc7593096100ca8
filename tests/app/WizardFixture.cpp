#include "WizardFixture.h"

#include "ScanTree.h"

#include "app/wizard/DiscCheck.h"
#include "app/shell/MainWindow.h"
#include "app/patients/PatientTableView.h"
#include "app/shell/QtMainQueue.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "support/FakePortal.h"
#include "viewer/GraphicsView.h"

#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QTableWidgetItem>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ResearchStudy researchStudy(const std::string& displayName, std::optional<Visits> visits, bool startSequenceChoice) {
    ResearchStudy study;
    study.loginUrl = "trial/login";
    study.uploadUrl = "trial/upload";
    study.displayName = displayName;
    study.startSequenceChoice = startSequenceChoice;
    study.visits = std::move(visits);
    return study;
}

// An empty line inside the text is kept, but a final line end adds none: "a\n\nb\n" gives "a", ""
// and "b", and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

PortalSettings testPortalAt(const std::string& baseUrl) {
    PortalSettings settings;
    settings.baseUrl = baseUrl;
    settings.connectTimeout = std::chrono::seconds(5);
    settings.totalTimeout = std::chrono::seconds(10);
    return settings;
}

void saveOnlyTo(const fs::path& destination) {
    Data& data = sharedData();
    data.send = false;
    data.save = true;
    data.destURL = destination;
    data.showReport = true;
    data.wizPatientName = "Case";
    data.wizPatientID = "C";
    data.wizSequenceNumber = "1";
}

// Lays out the drive sr0 as sysfs shows it, then calls eject() so that a mount table exists before
// the first probe reads it.
LaidOutDisc::LaidOutDisc() {
    fs::create_directories(folder.path() / "sys" / "block" / "sr0");
    std::ofstream(folder.path() / "sys" / "block" / "sr0" / "removable") << "1\n";
    eject();
}

DiscProbe LaidOutDisc::probe() {
    DiscProbe::Settings settings;
    settings.sysfsRoot = folder.path() / "sys";
    // The callbacks capture this, so the LaidOutDisc must outlive every probe made from it. In
    // return, insert() and eject() change what an existing probe sees, because inserted is read at
    // each call.
    settings.mediumProbe = [this](const std::string& device) {
        return inserted && device == "/dev/sr0" ? OpticalMedium::cd : OpticalMedium::none;
    };
    settings.mountTable = folder.path() / "mountinfo";
    settings.removableRoots = {fs::temp_directory_path().string() + "/"};
    // Counts the wait and returns at once, so a test that goes through many looks takes no real
    // time. overrideCursor() is null while no override is set, hence the check before its shape is
    // read.
    settings.sleepOneSecond = [this] {
        ++sleeps;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busySleeps += cursor && cursor->shape() == Qt::WaitCursor ? 1 : 0;
    };
    return DiscProbe(settings);
}

void LaidOutDisc::insert(const fs::path& volume) {
    inserted = true;
    // Each mount another ID in the table: the kernel's own ID of the volume folder's mount (the
    // temporary folder's) stays the same, so the table's tells the mounts apart.
    ++mounts;
    // Opening the stream empties the file, so the table describes just the present state. The
    // first insert writes mount ID 31 and the second 32, even for the same volume, because eject()
    // leaves the counter alone.
    std::ofstream table(folder.path() / "mountinfo");
    table << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
          << 30 + mounts << " 22 11:0 / " << volume.string() << " ro,nosuid shared:7 - iso9660 /dev/sr0 ro\n";
}

void LaidOutDisc::eject() {
    inserted = false;
    std::ofstream table(folder.path() / "mountinfo");
    table << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
}

GatedMainQueue::GatedMainQueue() : inner(std::make_shared<QtMainQueue>()) {}

void GatedMainQueue::async(std::function<void()> task) {
    inner->async(std::move(task));
}

void GatedMainQueue::sync(std::function<void()> task) {
    if (!inner->isMainThread()) {
        // Only calls from workers are counted and held: the main thread is the one that opens the
        // gate, so holding it would be a deadlock. The lock ends with this block, before the inner
        // call, so the task can run while the main thread takes the mutex in waitUntilHeld().
        std::unique_lock lock(mutex);
        if (++calls == holdAt) {
            held = true;
            changed.notify_all();
            // The condition guards against spurious wake-ups; only a cleared held lets the worker
            // go on.
            changed.wait(lock, [&] { return !held; });
        }
    }
    inner->sync(std::move(task));
}

bool GatedMainQueue::isMainThread() const {
    return inner->isMainThread();
}

void GatedMainQueue::holdAtSyncCall(int call) {
    const std::lock_guard lock(mutex);
    // Counting starts afresh, so a value of 3 lets the next two worker calls through and holds the
    // third.
    calls = 0;
    holdAt = call;
}

bool GatedMainQueue::waitUntilHeld() {
    // Events must run while waiting, because the worker's calls ahead of the held one need the
    // main thread to carry out their tasks.
    return processEventsUntil([&] {
        const std::lock_guard lock(mutex);
        return held;
    });
}

void GatedMainQueue::release() {
    const std::lock_guard lock(mutex);
    held = false;
    // The count begins at 1, so a holdAt of 0 matches no call and the gate stays open.
    holdAt = 0;
    changed.notify_all();
}

void GatedMainQueue::releaseAndHoldNext() {
    // Release and new hold happen under one lock, so the freed worker cannot slip through its next
    // call before the gate is set again.
    const std::lock_guard lock(mutex);
    held = false;
    calls = 0;
    holdAt = 1;
    changed.notify_all();
}

void WizardTest::SetUp() {
    alerts = AnsweringAlertPresenter::install();
    gate = std::make_shared<GatedMainQueue>();
    setMainQueue(gate);
    launch();
}

void WizardTest::launch() {
    AppDelegate::Services services;
    services.portal.baseUrl = closedPortUrl();
    services.discProbe = disc.probe();
    // Does nothing, so a page that opens a link starts no browser during a test.
    services.openURL = [](const std::string&) {};
    delegate = std::make_unique<AppDelegate>(services);
    delegate->window->resize(900, 640);
    delegate->window->show();
    delegate->applicationDidFinishLaunching();
    // The start-up study list refills the pop-up on the main queue: a stand-in item tells when.
    delegate->page<Step5bController>()->studyListPopUp->addItem(QStringLiteral("stand-in"));
}

void WizardTest::relaunch() {
    // The start-up list refills a pop-up on one of the old delegate's pages, so it has to arrive
    // before that delegate goes. Data, the gate and the disc are kept across the relaunch.
    EXPECT_TRUE(waitForStartUpStudyList());
    settle();
    delegate.reset();
    QApplication::processEvents();
    launch();
}

void WizardTest::settle() {
    Data& data = sharedData();
    std::atomic<bool> idle{false};
    ASSERT_TRUE(processEventsUntil([&] { return !WizardScan::active() && !data.scanning; }));
    // The marker is queued behind the work already waiting on thumbQueue, so idle turns true once
    // that work is through. The last processEvents() then delivers what the workers posted to the
    // main thread. idle is atomic because another thread sets it.
    data.thumbQueue->async([&] { idle = true; });
    ASSERT_TRUE(processEventsUntil([&] { return idle.load(); }));
    QApplication::processEvents();
}

bool WizardTest::waitForStartUpStudyList() {
    // findText() gives -1 once the refill has removed the item that launch() added. After that,
    // further calls return true at once.
    return processEventsUntil(
        [&] { return delegate->page<Step5bController>()->studyListPopUp->findText(QStringLiteral("stand-in")) < 0; });
}

void WizardTest::TearDown() {
    // This comes first, because a worker still held at the gate could not finish and the waits
    // below would never be met.
    gate->release();
    // A run the test started (page 5d's Start) ends within the test that started it.
    EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
    // A folder panel left open would take the next test's choice.
    for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<QFileDialog*>(window); panel && panel->isVisible()) {
            panel->reject();
        }
    }
    EXPECT_TRUE(waitForStartUpStudyList());
    settle();
    WizardState::clearPatients();
    settle();
    if (table().rowCount() > 0 || table().patientSelected()) {
        table().clearSelection();
        settle();
    }
    // What the wizard's pages entered, and what a full reset keeps.
    WizardState::resetSession();
    settle();
    Data& data = sharedData();
    data.sendReason = 0;
    data.researchStudy = 0;
    data.replaceResearchStudies({}, {});
    data.removePhysician = false;
    data.removeNonStandard = true;
    data.removePatientDemog = false;
    data.removeAllSQTags = false;
    delegate.reset();
    QApplication::processEvents();
    // Data outlives the application's pages and windows, and lets go of them with it.
    EXPECT_EQ(WizardNavigator::shared(), nullptr);
    EXPECT_EQ(data.step1ViewController, nullptr);
    EXPECT_EQ(data.step3ViewController, nullptr);
    EXPECT_EQ(data.step6ViewController, nullptr);
    EXPECT_EQ(data.optionsWindow, nullptr);
    EXPECT_EQ(data.mainWindow, nullptr);
    data.opticalURL.reset();
    data.opticalMount.reset();
    data.fileURL.reset();
    data.fileMount.reset();
    data.scanned = false;
    data.usingCD = false;
    data.discSetAside.reset();
    data.selectedRB.reset();
    data.currentMode = "wiz";
    data.runInProgress = false;
    data.selectedPatientIndex.reset();
    data.thumbDocument = nullptr;
    // A probe from disc.probe() points into this fixture's disc, which goes away with the fixture,
    // so a default probe takes its place.
    DiscCheck::setProbe(DiscProbe());
}

bool WizardTest::waitForScan(std::set<std::string>* statusLines) {
    auto* page = sharedData().step3ViewController;
    // The status line is sampled between rounds of the event loop, so a message that is replaced
    // quickly can be missed; callers should expect a subset of the messages.
    const bool ended = processEventsUntil([&] {
        if (statusLines && page) {
            statusLines->insert(page->ScanningMessage->text().toStdString());
        }
        return !WizardScan::active() && !sharedData().scanning;
    });
    QApplication::processEvents();
    return ended;
}

void WizardTest::chooseFolder(const fs::path& folder) {
    // Calls the page's handler directly with the folder, so no file panel has to be opened and
    // driven.
    delegate->page<Step2bController>()->sourceFolderChosen(folder);
}

void WizardTest::scanTheTreeAndShowTheFirstPatient() {
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(processEventsUntil([&] { return stripCells().size() == 2; }));
    settle();
}

void WizardTest::doubleClick(QWidget& widget, QPoint at) {
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, at);
}

PatientTableView& WizardTest::table() {
    return *delegate->page<Step3Controller>()->patientNameView;
}

std::vector<GraphicsView*> WizardTest::stripCells() {
    std::vector<GraphicsView*> cells;
    auto* document = sharedData().thumbDocument;
    // No strip document means that no thumbnails are laid out, which reads as an empty strip.
    if (!document) {
        return cells;
    }
    for (auto* child : document->findChildren<GraphicsView*>(Qt::FindDirectChildrenOnly)) {
        cells.push_back(child);
    }
    // findChildren() follows the order of the child list, which need not be the order on screen,
    // so the cells are sorted by their x position.
    std::sort(cells.begin(), cells.end(), [](const auto* a, const auto* b) { return a->x() < b->x(); });
    return cells;
}

std::string WizardTest::cellText(int row, int column) {
    // A table cell that was never filled has no item, and reads as an empty text here.
    const auto* item = table().item(row, column);
    return item ? item->text().toStdString() : std::string();
}
