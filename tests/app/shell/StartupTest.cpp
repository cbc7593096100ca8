/*
 * Starts the application object against a fake portal, or none, and a machine laid out in a
 * temporary folder, then checks the pages, alerts, opened URLs and shared Data that result. A test
 * first prepares the portal's replies, the disc and the alert's answer, then calls launch, then
 * pumps events until the study pop-up has been refilled. Replies reach the pages through the main
 * queue, so their effects show only while events are processed. Data is shared by all the tests,
 * so the fixture clears it before each one and waits for running work to end after it.
 */
#include "AppTestEnvironment.h"
#include "ScanTree.h"

#include "anonymizer/communications.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "support/FakePortal.h"
#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compared whole with the alert's message, so any change to the wording of the prompt has to be
// made here too.
const std::string newVersionPrompt =
    "A new version of the Orvane DICOM Anonymizer is available. Would you like to download it?";

// A machine whose sysfs, drive answers and mount table sit in a temporary
// folder: no drive at all, or one CD drive with its disc mounted under a
// removable-media root.
class LaidOutMachine {
public:
    // The block folder exists but is empty until insertDisc, which is how a machine without a
    // drive looks to the probe.
    LaidOutMachine() { fs::create_directories(folder.path() / "sys" / "block"); }

    // Returns the disc's mount point, an empty folder to put files in.
    fs::path insertDisc() {
        // A disc needs three things that agree on sr0: this sysfs entry marked removable, a mount
        // table line for /dev/sr0, and the medium answer given in probe.
        const auto drive = folder.path() / "sys" / "block" / "sr0";
        fs::create_directories(drive);
        std::ofstream(drive / "removable") << "1\n";
        const auto volume = folder.path() / "media" / "user" / "DISC";
        fs::create_directories(volume);
        // In each line the fifth field is the mount point and the fields after the dash are file
        // system type and device. The first line is an ordinary disk at the root, the second ties
        // /dev/sr0 to the volume.
        std::ofstream(folder.path() / "mountinfo")
            << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
            << "30 22 11:0 / " << volume.string() << " ro,nosuid shared:7 - iso9660 /dev/sr0 ro\n";
        discInserted = true;
        return volume;
    }

    DiscProbe probe() const {
        DiscProbe::Settings settings;
        settings.sysfsRoot = folder.path() / "sys";
        // The flag is copied, so the probe keeps the answer of this moment. A disc has to be
        // inserted before launch, which takes the probe while building the services.
        settings.mediumProbe = [inserted = discInserted](const std::string& device) {
            return inserted && device == "/dev/sr0" ? OpticalMedium::cd : OpticalMedium::none;
        };
        settings.mountTable = folder.path() / "mountinfo";
        // Has to cover the folder where insertDisc puts the volume, media/user/DISC, for the mount
        // to lie under a removable root.
        settings.removableRoots = {(folder.path() / "media").string() + "/"};
        // Any one-second wait the probe makes passes at once, so a machine without a disc does not
        // slow the tests.
        settings.sleepOneSecond = [] {};
        return DiscProbe(settings);
    }

private:
    TempFolder folder;
    bool discInserted = false;
};

// Two entries in a fixed order: the tests expect Knee Study before Hip Study in the pop-up. Only
// the second has visits and a true startSequenceChoice.
const std::string twoStudies =
    R"([{"loginUrl":"l1","uploadUrl":"u1","displayName":"Knee Study","newNamePattern":"K","newIdPattern":"K",
         "startSequenceChoice":false},
        {"loginUrl":"l2","uploadUrl":"u2","displayName":"Hip Study","newNamePattern":"H","newIdPattern":"H",
         "startSequenceChoice":true,"visits":{"Baseline":1}}])";

// A 64 by 64 CT image, large enough for the scan to read it.
std::vector<std::uint8_t> imageFile() {
    // One image of one patient, which is where the counts of 1 and 1 in the disc test come from.
    return ScanTree::exactImage({"DOE^JOHN", "123 ", "", "1.2.3.4", "1.2.3.4.5", "CT", "", 1}, 1);
}

// Start-up against a portal on loopback (or none) and a laid-out machine.
class Startup : public ::testing::Test {
protected:
    // Data outlives a test while the fixture is built anew for each, so a source or study list
    // left by an earlier test would otherwise take part in this start-up.
    Startup() {
        auto& data = sharedData();
        data.scanned = false;
        data.fileURL.reset();
        data.opticalURL.reset();
        data.replaceResearchStudies({}, {});
    }

    // Installed before launch, so that an alert raised during start-up gets the test's answer
    // instead of waiting for a click.
    void SetUp() override { alerts = AnsweringAlertPresenter::install(); }

    // The first wait depends on launched because studyListLoaded reads through delegate, which is
    // null until launch has run.
    void TearDown() override {
        // The start-up portal calls report to whichever pages Data holds:
        // they must be done before the next test builds its own.
        if (launched) {
            EXPECT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));
        }
        // A disc's scan ends before the next test, and leaves no source behind.
        auto& data = sharedData();
        EXPECT_TRUE(processEventsUntil([&] { return !WizardScan::active() && !data.scanning; }));
        // These resets come after the wait, so nothing that a finishing scan writes to Data can
        // follow them.
        data.scanned = false;
        data.fileURL.reset();
        data.opticalURL.reset();
    }

    AppDelegate::Services services(const std::string& portalUrl) {
        AppDelegate::Services chosen;
        chosen.portal.baseUrl = portalUrl;
        // The version the portal's replies are measured against: the tests expect 2.5 and 3.0 to
        // raise the prompt, and 2.4 not to.
        chosen.portal.localVersion = "2.4.1";
        chosen.discProbe = machine.probe();
        // Records the URL instead of opening a browser. The lock lets the call come from another
        // thread than the one that reads the list.
        chosen.openURL = [this](const std::string& url) {
            const std::lock_guard lock(openedMutex);
            opened.push_back(url);
        };
        return chosen;
    }

    // Builds the application as main does.
    AppDelegate& launch(const std::string& portalUrl = closedPortUrl()) {
        // A second launch in one test builds the new object first and then destroys the old one,
        // so the earlier start-up should have loaded its study list by then.
        delegate = std::make_unique<AppDelegate>(services(portalUrl));
        // Shown before start-up finishes, because a page counts as visible to Qt only when its
        // window is visible too; the visibility checks rely on this.
        delegate->window->show();
        delegate->applicationDidFinishLaunching();
        launched = true;
        // The study list arrives on the main queue after this returns: a
        // stand-in item tells when the pop-up has been refilled.
        delegate->page<Step5bController>()->studyListPopUp->addItem(QStringLiteral("stand-in"));
        return *delegate;
    }

    bool studyListLoaded() const {
        return delegate->page<Step5bController>()->studyListPopUp->findText(QStringLiteral("stand-in")) < 0;
    }

    QStringList popUpItems() const {
        const auto* popUp = delegate->page<Step5bController>()->studyListPopUp;
        QStringList items;
        for (int i = 0; i < popUp->count(); ++i) {
            items << popUp->itemText(i);
        }
        return items;
    }

    std::vector<QWidget*> pages() const {
        // The tests rely on these positions: 0 is page one, 3 is the scan page, and 4 to 9 are the
        // pages smaller than the window's content.
        return {delegate->page<Step1Controller>(),  delegate->page<Step2aController>(),
                delegate->page<Step2bController>(), delegate->page<Step3Controller>(),
                delegate->page<Step4Controller>(),  delegate->page<Step5aController>(),
                delegate->page<Step5bController>(), delegate->page<Step5cController>(),
                delegate->page<Step5dController>(), delegate->page<Step6Controller>()};
    }

    std::vector<std::string> openedURLs() {
        // Hands out a copy made under the lock, so callers can compare it without holding the
        // mutex.
        const std::lock_guard lock(openedMutex);
        return opened;
    }

    QApplication& application = testApplication();
    // Declared before delegate and so destroyed after it: the temporary folder is still there
    // while the application object goes away.
    LaidOutMachine machine;
    std::shared_ptr<AnsweringAlertPresenter> alerts;
    std::unique_ptr<AppDelegate> delegate;
    bool launched = false;
    std::mutex openedMutex;
    std::vector<std::string> opened;
};

TEST_F(Startup, StacksTheTenPagesInOrderAndRegistersEverythingInData) {
    launch();

    const auto stacked = pages();
    auto* content = delegate->window->contentView();
    std::vector<QWidget*> children;
    // children() also lists objects that are not widgets, hence the cast. Its order follows the
    // stacking of the widgets, so the comparison checks the order as well as the set.
    for (auto* child : content->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            children.push_back(widget);
        }
    }
    EXPECT_EQ(children, stacked);

    const QStringList forms{"Step1",  "Step2a", "Step2b", "Step3",  "Step4",
                            "Step5a", "Step5b", "Step5c", "Step5d", "Step6"};
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        EXPECT_EQ(stacked[i]->objectName(), forms[static_cast<int>(i)]);
    }
    // The first four pages fill the content area exactly.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stacked[i]->geometry(), content->rect()) << forms[static_cast<int>(i)].toStdString();
    }
    // The other six are narrower than the content area but must lie wholly inside it, so none is
    // cut off.
    for (std::size_t i = 4; i < stacked.size(); ++i) {
        EXPECT_LT(stacked[i]->width(), content->width()) << forms[static_cast<int>(i)].toStdString();
        EXPECT_TRUE(content->rect().contains(stacked[i]->geometry())) << forms[static_cast<int>(i)].toStdString();
    }

    const auto& data = sharedData();
    // Compared by address: Data has to refer to the very pages and windows that the delegate owns.
    EXPECT_EQ(data.step1ViewController, delegate->page<Step1Controller>());
    EXPECT_EQ(data.step3ViewController, delegate->page<Step3Controller>());
    EXPECT_EQ(data.step5bViewController, delegate->page<Step5bController>());
    EXPECT_EQ(data.step6ViewController, delegate->page<Step6Controller>());
    EXPECT_EQ(data.optionsWindow, delegate->optionsWindow.get());
    EXPECT_EQ(data.reportWindow, delegate->reportWindow.get());
    EXPECT_EQ(data.mainWindow, delegate->window.get());
    // Stops the test here on null, as the next line reads through the pointer.
    ASSERT_NE(data.comm, nullptr);
    EXPECT_EQ(data.comm->wiz, delegate->page<Step6Controller>());
}

TEST_F(Startup, WithoutADiscOnlyPageOneShows) {
    launch();
    const auto stacked = pages();
    EXPECT_TRUE(stacked[0]->isVisible());
    for (std::size_t i = 1; i < stacked.size(); ++i) {
        EXPECT_FALSE(stacked[i]->isVisible()) << stacked[i]->objectName().toStdString();
    }
    EXPECT_FALSE(sharedData().opticalURL);
}

TEST_F(Startup, ClosingTheMainWindowOrTheQuitCommandQuits) {
    launch();
    ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));
    QAction* quitCommand = nullptr;
    for (auto* action : delegate->window->findChildren<QAction*>()) {
        // Found by the platform's Quit shortcut rather than by its text, so renaming the menu item
        // does not break the test.
        if (action->shortcut() == QKeySequence(QKeySequence::Quit)) {
            quitCommand = action;
        }
    }
    ASSERT_NE(quitCommand, nullptr);

    const std::vector<std::function<void()>> ways{
        [&] { delegate->window->close(); },
        [&] { quitCommand->trigger(); },
    };
    for (const auto& quitBy : ways) {
        // Closing in the first round hides the window, so it is shown again to give the second way
        // the same starting point.
        delegate->window->show();
        EXPECT_TRUE(quitsBy(quitBy));
    }
}

// The screenshot shows page 1 and nothing over it: each of its titles, texts and both
// source buttons is on screen with its text, and the window's pixels where it lies are
// the ones the control draws itself. Kept under the build folder as an artifact of the run.
TEST_F(Startup, ScreenshotOfPageOneIsNotBlank) {
    launch();
    delegate->window->resize(900, 640);
    QWidget* window = delegate->window.get();
    QWidget* page = delegate->page<Step1Controller>();
    const QImage shot = window->grab().toImage();

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/page1.png");
    ASSERT_TRUE(shot.save(path));
    // Read back from disk, so the checks judge the saved file. One shared pixel format makes the
    // later comparison exact.
    const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), shot.size());

    const auto stacked = pages();
    for (std::size_t i = 1; i < stacked.size(); ++i) {
        EXPECT_FALSE(stacked[i]->isVisible()) << stacked[i]->objectName().toStdString();
    }
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), delegate->window->contentView()->rect());

    // Pixels of this colour are left out of the count below: they would match even in a window
    // that shows nothing.
    const QRgb background = page->palette().color(page->backgroundRole()).rgb();
    const qreal scale = shot.devicePixelRatio();
    for (const char* name :
         {"TitleLabel", "IntroLabel", "SourceQuestion", "CDDVDButton", "FileSystemButton", "DiscHint"}) {
        SCOPED_TRACE(name);
        auto* control = page->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->isVisible());
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_FALSE(label->text().trimmed().isEmpty());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_FALSE(button->text().trimmed().isEmpty());
            EXPECT_TRUE(button->isEnabled());
        }

        // The control's own drawing, placed where it sits in the window.
        QImage own = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Widget positions are in logical units and the image is in device pixels: at a ratio of
        // 2, a control at (10, 20) starts at pixel (20, 40).
        const QPoint origin = control->mapTo(window, QPoint(0, 0)) * scale;
        // Has to hold before the loop, which reads the screenshot at every drawn pixel of the
        // control.
        ASSERT_TRUE(saved.rect().contains(QRect(origin, own.size())));
        int drawn = 0;
        int matching = 0;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (own.pixel(x, y) == background) {
                    continue;
                }
                ++drawn;
                matching += saved.pixel(origin.x() + x, origin.y() + y) == own.pixel(x, y) ? 1 : 0;
            }
        }
        // Text or a bevel, not an empty box; and the screenshot holds every one of those pixels.
        EXPECT_GT(drawn, 50);
        // Equality means nothing covers the control: a single drawn pixel hidden or changed by
        // another widget makes matching smaller than drawn.
        EXPECT_EQ(matching, drawn) << "of the pixels the control draws, only these are in the screenshot";
    }
}

TEST_F(Startup, ANewerVersionOnThePortalAsksOnceAndYesOpensTheDownloadPage) {
    FakePortal portal;
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "2.5", {}});
    portal.answer("GET", "/quorvel/anonymizerstudies/", {200, "[]", {}});
    // The answer is the button's index, so 0 is Yes. It is set before launch because the prompt
    // can open as soon as events are processed.
    alerts->answerWith(0);
    launch(portal.baseUrl());
    ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].style, AlertStyle::informational);
    EXPECT_EQ(shown[0].message, newVersionPrompt);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(openedURLs(), std::vector<std::string>{portal.baseUrl() + "/quorvel/anonymizerdownload/"});
}

TEST_F(Startup, NoToTheNewVersionLeavesTheWizardAsItWas) {
    FakePortal portal;
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "3.0", {}});
    portal.answer("GET", "/quorvel/anonymizerstudies/", {200, "[]", {}});
    // Index 1 is No, which must open no URL and leave page one showing.
    alerts->answerWith(1);
    launch(portal.baseUrl());
    ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));

    EXPECT_EQ(alerts->shown().size(), 1U);
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_TRUE(delegate->page<Step1Controller>()->isVisible());
    EXPECT_FALSE(delegate->page<Step3Controller>()->isVisible());
}

TEST_F(Startup, TheSameOrAnOlderVersionAsksNothing) {
    // Measured against 2.4.1: 2.4.9 shows that a higher third part alone does not prompt, 1.99
    // that the first part outweighs the second, and "fail" that a reply without a number is passed
    // over.
    for (const std::string reply : {"2.4", "2.4.9", "1.99", "fail"}) {
        FakePortal portal;
        portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, reply, {}});
        portal.answer("GET", "/quorvel/anonymizerstudies/", {200, "[]", {}});
        launch(portal.baseUrl());
        // Also keeps the rounds apart: this start-up is done before the next one replaces the
        // delegate and the portal.
        ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); })) << reply;
        EXPECT_TRUE(alerts->shown().empty()) << reply;
    }
}

// Both start-up replies are on the main queue before the main thread looks:
// the prompt opens first, and the study list's refill must not wait for the
// user's answer.
TEST_F(Startup, TheStudyPopUpIsRefilledWhileTheNewVersionPromptIsOpen) {
    FakePortal portal;
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "2.5", {}});
    portal.answer("GET", "/quorvel/anonymizerstudies/", {200, twoStudies, {}});
    QStringList behindThePrompt;
    alerts->whileOpen([&] {
        processEventsUntil([&] { return studyListLoaded(); }, std::chrono::seconds(5));
        behindThePrompt = popUpItems();
    });
    alerts->answerWith(1);
    launch(portal.baseUrl());
    // Hold the main thread until both replies have had time to be posted.
    QElapsedTimer clock;
    clock.start();
    // Sleeps without processing events, so that both replies pile up on the main queue. Two
    // requests seen means only that both were asked for; the pause after the loop leaves time for
    // the replies to be posted.
    while (portal.requests().size() < 2 && clock.elapsed() < 10000) {
        QThread::msleep(5);
    }
    QThread::msleep(300);
    // Waits for the alert as well as the refill, since the test is about the two happening
    // together.
    ASSERT_TRUE(processEventsUntil([&] { return !alerts->shown().empty() && studyListLoaded(); }));

    ASSERT_EQ(alerts->shown().size(), 1U);
    EXPECT_EQ(alerts->shown()[0].message, newVersionPrompt);
    EXPECT_EQ(behindThePrompt, (QStringList{"--Select Study--", "Knee Study", "Hip Study"}));
}

// The study list is fetched on the scan queue while the main thread runs; the
// pop-up is refilled through the main queue. (Not a ThreadSanitizer test: Qt's
// own uninstrumented worker threads give false reports once a window shows.)
TEST_F(Startup, StudyListFillsTheDisabledPopUp) {
    FakePortal portal;
    portal.answer("GET", "/quorvel/checkversion/pindrel/", {200, "2.4", {}});
    portal.answer("GET", "/quorvel/anonymizerstudies/", {200, twoStudies, {}});
    launch(portal.baseUrl());
    ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));

    const auto* popUp = delegate->page<Step5bController>()->studyListPopUp;
    EXPECT_EQ(popUpItems(), (QStringList{"--Select Study--", "Knee Study", "Hip Study"}));
    // Filling the list does not enable it: the pop-up and its heading stay disabled after
    // start-up.
    EXPECT_FALSE(popUp->isEnabled());
    EXPECT_FALSE(delegate->page<Step5bController>()->StudyListHeading->isEnabled());
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(Startup, WithNoPortalRunningStartUpCompletesWithoutAlertOrHang) {
    QElapsedTimer clock;
    // Started before launch, so time that start-up itself spends blocked on the portal counts
    // towards the 10 s limit.
    clock.start();
    launch(closedPortUrl());
    ASSERT_TRUE(processEventsUntil([&] { return studyListLoaded(); }));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(delegate->page<Step5bController>()->studyListPopUp->count(), 1);
    EXPECT_TRUE(delegate->page<Step1Controller>()->isVisible());
}

TEST_F(Startup, WithADiscTheScanPageShowsAndTheDiscIsScanned) {
    // Comes before launch, because the probe takes its answer about the disc while the services
    // are built.
    const auto volume = machine.insertDisc();
    {
        // The inner block closes the file, so all its bytes are written before launch starts the
        // scan that reads it.
        std::ofstream file(volume / "IMG0001", std::ios::binary);
        const auto bytes = imageFile();
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    launch();

    const auto stacked = pages();
    // Checked before any events are pumped, so the switch to the scan page has to happen within
    // launch itself.
    EXPECT_FALSE(stacked[0]->isVisible());
    EXPECT_TRUE(stacked[3]->isVisible());
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        if (i != 3) {
            EXPECT_FALSE(stacked[i]->isVisible()) << stacked[i]->objectName().toStdString();
        }
    }
    const auto& data = sharedData();
    // The disc's mount point becomes both the optical source and the source to scan, while usingCD
    // stays false when start-up finds the disc by itself.
    EXPECT_EQ(data.opticalURL, volume);
    EXPECT_EQ(data.fileURL, volume);
    EXPECT_EQ(delegate->page<Step3Controller>()->prevStep, "a");
    EXPECT_FALSE(data.usingCD);

    auto* page = delegate->page<Step3Controller>();
    // The counts below are final only once this text appears, so the test stops here if it does
    // not.
    ASSERT_TRUE(processEventsUntil([&] { return page->ScanningMessage->text() == "Scan Complete."; }));
    EXPECT_EQ(page->FileCount->text(), "1 Patients, 1 DICOM files found");
    EXPECT_EQ(data.filesToUpload, 1);
    EXPECT_TRUE(alerts->shown().empty());
}

}  // namespace
