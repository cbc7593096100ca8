/*
 * Drives whole runs of the wizard, from a scanned tree of images to saved or uploaded copies, and
 * checks the alerts, page 6, the report, the destination and the requests a local portal recorded.
 * A test sets the answers in sharedData(), directly or through the pages, and asks for the run by
 * a signal or a click; the run works off the main thread while the test processes events until
 * runInProgress clears. Where timing matters, the gate stops the run at a counted synchronous call
 * so that the test can change something under it. The state is shared, so TearDown ends the run
 * and puts presenter and client back before the wizard is reset.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/PortalSettings.h"
#include "anonymizer/communications.h"
#include "anonymizer/Utf8.h"
#include "app/patients/FileSelection.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/run/DestinationCheck.h"
#include "app/run/RunPageObserver.h"
#include "app/run/RunSession.h"
#include "app/run/WizardRun.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/shell/MainWindow.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "support/DcmdumpListing.h"
#include "support/FakePortal.h"
#include "support/TempFolder.h"
#include "support/UploadFormFields.h"
#include "viewer/GraphicsView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The path the uploads are posted to. The portal's answers are set for this path, so it must equal
// the one the run asks for.
constexpr const char* uploadPath = "/qrvl/uploads_html.auto_upload";
// The line end belongs to the constant, so that occurrences() counts whole header lines. A line
// taken from lines() needs it added before the two are compared.
constexpr const char* reportHeader = "Patient Name,Patient ID,Study Date,Modality,New Patient Name,New Patient ID\n";
constexpr const char* noImageText =
    "No image was anonymized: no selected series holds an image of a modality the output options export.";
constexpr const char* nothingCheckedText = "No image was anonymized: no patient was checked on the patient list.";

// The limits are short so that a portal which does not answer ends a run in seconds, well inside
// the 30 seconds waitForRunEnd() allows.
PortalSettings portalAt(const std::string& baseUrl) {
    PortalSettings settings;
    settings.baseUrl = baseUrl;
    settings.localVersion = "1.0";
    settings.connectTimeout = std::chrono::seconds(2);
    settings.totalTimeout = std::chrono::seconds(3);
    settings.stallTimeout = std::chrono::seconds(1);
    return settings;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The text looked for must not be
// empty, or the search would not move forward.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// Paths are relative and use forward slashes, so they compare with literals such as
// "Case1/0000-0001.dcm". Folders are not listed: a destination holding only empty folders gives an
// empty set.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), root).generic_string());
        }
    }
    return files;
}

// The result points into the listing, so the listing must be kept in a variable for as long as the
// element is used. Elements inside sequences are passed over; an absent one gives null, which
// callers assert on before reading it.
const DumpedElement* findElement(const std::vector<DumpedElement>& listing, std::uint16_t group,
                                 std::uint16_t element) {
    const auto found = std::find_if(listing.begin(), listing.end(), [&](const DumpedElement& e) {
        return e.depth == 0 && e.group == group && e.element == element;
    });
    return found == listing.end() ? nullptr : &*found;
}

// The empty sequence number means the name and ID are used as they stand: uploads carry "R7" and
// saved files go to the folder "Res", with no number added.
void uploadForResearch() {
    Data& data = sharedData();
    data.send = true;
    data.save = false;
    data.sendReason = 3;
    data.showReport = true;
    data.wizUsername = "user";
    data.wizPassword = "secret";
    data.wizPatientName = "Res";
    data.wizPatientID = "R7";
    data.wizSequenceNumber = "";
}

// Data.comm, which a second-opinion upload sends through, on this portal.
void uploadForSecondOpinion(FakePortal& portal) {
    Data& data = sharedData();
    data.send = true;
    data.save = false;
    data.sendReason = 2;
    data.wizUsername = "doc@example.org";
    // Sent to the portal in the password field of each upload form, as the second-opinion test
    // checks.
    data.wizCaseNumber = "5150";
    // What the portal proposed at the login.
    data.wizPatientName = "SO";
    data.wizPatientID = "SOID";
    data.wizSequenceNumber = "5150";
    // secondOpinionRunRequested carries no client, so the test's portal has to be put into the
    // shared data. TearDown puts the earlier client back.
    data.comm = std::make_shared<communications>(data.portal, portalAt(portal.baseUrl()), data.step6ViewController);
}

// Every patient's box unticked, as page 3 allows.
void uncheckEveryPatient() {
    Data& data = sharedData();
    for (const auto& patient : data.patientTree.snapshot()) {
        FileSelection::selectPatient(*patient, false);
    }
}

// Makes a new client for the run signal and leaves data.comm as it is. The same portal object and
// page 6 controller are handed on; only the address and the time limits are the test's own.
std::shared_ptr<communications> clientOf(const std::string& baseUrl) {
    return std::make_shared<communications>(sharedData().portal, portalAt(baseUrl), sharedData().step6ViewController);
}

// Runs a hook before the test's presenter answers, on the main thread.
class HookedPresenter : public AlertPresenter {
public:
    // The hook must not be empty, as it is called for each alert without a check. The answers stay
    // with the wrapped presenter, so alerts->shown() and alerts->answerWith() go on working while
    // this one is installed.
    HookedPresenter(std::shared_ptr<AnsweringAlertPresenter> answers, std::function<void(const Alert&)> hook)
        : answers_(std::move(answers)), hook_(std::move(hook)) {}

    // The order matters: the hook's changes are in place before the answer is returned, as if they
    // had happened while the user was reading the question.
    std::size_t present(const Alert& alert) override {
        hook_(alert);
        return answers_->present(alert);
    }

private:
    std::shared_ptr<AnsweringAlertPresenter> answers_;
    std::function<void(const Alert&)> hook_;
};

}  // namespace

// The fixture for runs: it scans the standard tree, sets up answers, starts runs and waits for
// them, and gives short ways to page 6 and the report.
class RunTest : public WizardTest {
protected:
    // The base class goes first, since the report window used next comes from the wizard it sets
    // up. The report is emptied because the tests count its lines.
    void SetUp() override {
        WizardTest::SetUp();
        sharedData().reportWindow->clearReport();
        keptComm = sharedData().comm;
    }

    void TearDown() override {
        // A run still held at the gate could not end, and the wait below would use up its 30
        // seconds.
        gate->release();
        EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
        // A test may have installed a presenter whose hook refers to the test's own variables,
        // which no longer exist here.
        setAlertPresenter(alerts);
        // The client a second-opinion test put here points at a portal that has gone with the
        // test.
        sharedData().comm = keptComm;
        if (auto* report = sharedData().reportWindow) {
            report->clickClose();
        }
        // The answers and options go back with the wizard's reset.
        WizardTest::TearDown();
    }

    void scanTree() {
        chooseFolder(ScanTree::root());
        ASSERT_TRUE(waitForScan());
        settle();
    }

    // Upload for research and save to the destination.
    static void uploadAndSaveTo(const fs::path& destination) {
        // Must come first: it sets save to false, which the next line turns round.
        uploadForResearch();
        sharedData().save = true;
        sharedData().destURL = destination;
    }

    void startRun(std::shared_ptr<communications> client) { emit delegate->navigator->runRequested(std::move(client)); }

    bool waitForRunEnd() {
        // settle() is called whether or not the run ended in time; the result tells the caller,
        // who asserts on it.
        const bool ended =
            processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30));
        settle();
        return ended;
    }

    // Holds the run at each synchronous call until the portal has had `count` requests.
    void holdUntilRequests(FakePortal& portal, std::size_t count) {
        for (;;) {
            // The gate must have been set with holdAtSyncCall() before the run was started. On
            // return the run is still held, so the caller can change the portal's answers before
            // the next upload and must then release the gate.
            ASSERT_TRUE(gate->waitUntilHeld());
            if (portal.requests().size() >= count) {
                return;
            }
            // Too few requests so far: this call goes through and the run stops again at its next
            // one. The number of calls before an upload therefore need not be known.
            gate->releaseAndHoldNext();
        }
    }

    // From page 4: save only, to the destination, up to the new identity's page.
    Step5dController& saveOnlyToTheIdentityPage(const fs::path& destination) {
        delegate->page<Step4Controller>()->SaveOnlyButton->click();
        auto& destinationPage = *delegate->page<Step5aController>();
        // Hands the folder over directly, with no folder dialog to work through.
        destinationPage.destinationFolderChosen(destination);
        destinationPage.ContinueButton->click();
        // Returned even if an earlier page refused to go on, so callers assert that it is visible
        // before they fill it in.
        return *delegate->page<Step5dController>();
    }

    // Through the pages: save only, the destination, the new identity, Start.
    void saveOnlyThroughThePages(const fs::path& destination) {
        ASSERT_TRUE(delegate->navigator->isShown(WizardPage::Step4));
        auto& identity = saveOnlyToTheIdentityPage(destination);
        ASSERT_TRUE(identity.isVisible());
        // With the start at 1 the two patients of the tree become Case1 with ID C1 and Case2 with
        // ID C2.
        identity.newPatientName->setText(QStringLiteral("Case"));
        identity.newPatientID->setText(QStringLiteral("C"));
        identity.RepeatField->setText(QStringLiteral("1"));
        identity.anonymizeButton->click();
    }

    Step6Controller& page6() { return *delegate->page<Step6Controller>(); }
    Step3Controller& page3() { return *delegate->page<Step3Controller>(); }

    std::string message() { return page6().UploadMessage->text().toStdString(); }

    bool waysOnShown() {
        auto& page = page6();
        // isHidden() looks at the widget's own flag, so the answer does not depend on whether the
        // window around it is on the screen.
        return !page.ResetButton->isHidden() && !page.AnotherButton->isHidden() && !page.ExitButton->isHidden() &&
               !page.NextMessage->isHidden();
    }

    std::string report() { return sharedData().reportWindow->reportText().toStdString(); }

    // The client from before the test, put back in TearDown.
    std::shared_ptr<communications> keptComm;
};

TEST_F(RunTest, SaveOnlyRunThroughThePagesWritesEveryFileUnderItsNewIdentityAndEndsFinished) {
    TempFolder destination;
    scanTree();
    saveOnlyThroughThePages(destination.path());
    EXPECT_TRUE(page6().isVisible());
    EXPECT_FALSE(delegate->page<Step5dController>()->isVisible());
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].style, AlertStyle::informational);
    EXPECT_EQ(shown[0].message, "Anonymization Complete");
    EXPECT_EQ(shown[0].informativeText, "");
    EXPECT_EQ(message(), "Finished!");
    EXPECT_TRUE(waysOnShown());
    EXPECT_EQ(page6().uploadProgress->value(), 100);
    EXPECT_TRUE(sharedData().reportWindow->isVisible()) << "the report sheet opens at the end";
    EXPECT_FALSE(sharedData().runInProgress);

    // Two patients numbered from 1: one digit; series counted across the run, files from 1.
    const std::set<std::string> expected{"Case1/0000-0001.dcm", "Case1/0000-0002.dcm", "Case1/0000-0003.dcm",
                                         "Case1/0001-0001.dcm", "Case1/0001-0002.dcm", "Case2/0002-0001.dcm",
                                         "Case2/0002-0002.dcm", "Case2/0003-0001.dcm"};
    EXPECT_EQ(filesUnder(destination.path()), expected);
    // The names are given as stored: "Case1" has five bytes and DICOM wants an even number, so a
    // blank makes it six. "C1" is even already and is compared whole.
    const struct {
        const char* file;
        std::string name;
        std::string id;
    } written[] = {{"Case1/0000-0001.dcm", "Case1 ", "C1"}, {"Case2/0003-0001.dcm", "Case2 ", "C2"}};
    for (const auto& file : written) {
        const auto listing = dcmdumpListing(destination.path() / file.file);
        const auto* name = findElement(listing, 0x0010, 0x0010);
        const auto* id = findElement(listing, 0x0010, 0x0020);
        ASSERT_TRUE(name && id) << file.file;
        EXPECT_EQ(name->length, file.name.size()) << "the pad blank is kept";
        // The stored length is checked on its own above; here only the five letters count, whether
        // or not the listing shows the blank.
        EXPECT_EQ(name->text.value_or("").substr(0, 5), file.name.substr(0, 5));
        EXPECT_EQ(id->text, file.id);
    }

    const auto reportLines = lines(report());
    // One header and one line for each of the four series, not one for each of the eight files.
    ASSERT_EQ(reportLines.size(), 5u) << report();
    EXPECT_EQ(reportLines[0] + "\n", reportHeader);
    for (std::size_t i = 1; i < reportLines.size(); ++i) {
        const std::string identity = i <= 2 ? ",Case1 ,C1" : ",Case2 ,C2";
        EXPECT_TRUE(reportLines[i].ends_with(identity)) << reportLines[i];
    }
}

// Started by Return on page 5d, the run holds the focus on page 6, so a screen reader follows
// its progress and not page 3's table under the panel.
TEST_F(RunTest, ARunStartedByReturnKeepsTheFocusOnPage6WhileItRuns) {
    TempFolder destination;
    scanTree();
    auto& identity = saveOnlyToTheIdentityPage(destination.path());
    ASSERT_TRUE(identity.isVisible());
    identity.newPatientName->setText(QStringLiteral("Case"));
    identity.newPatientID->setText(QStringLiteral("C"));
    identity.RepeatField->setText(QStringLiteral("1"));
    // A widget gets the keyboard focus only in an active window, so the test waits for that before
    // it sets the focus and sends the key.
    sharedData().mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sharedData().mainWindow));
    identity.newPatientID->setFocus(Qt::TabFocusReason);
    // Call 1 shows page 6's working state. Holding at call 2 leaves the run in progress while the
    // focus is looked at.
    gate->holdAtSyncCall(2);
    // Sent to whatever has the focus, as a real key press would be, and not straight to the Start
    // button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(gate->waitUntilHeld());
    QApplication::processEvents();
    EXPECT_TRUE(page6().isVisible());
    EXPECT_EQ(QApplication::focusWidget(), page6().uploadProgress);
    EXPECT_EQ(page6().uploadProgress->accessibleDescription(), QStringLiteral("Anonymizing, please wait..."));
    gate->release();
    ASSERT_TRUE(waitForRunEnd());
}

TEST_F(RunTest, WorkingPageStartsAtZeroAndCapsTheBarAtItsMaximum) {
    TempFolder destination;
    scanTree();
    saveOnlyTo(destination.path());
    // The bar and the Exit button are first put into a state the run must undo. From a bar already
    // at 0 the test could not tell whether the run had set it.
    page6().uploadProgress->setValue(57);
    page6().ExitButton->show();
    // Call 1 shows the working state; call 2 is the first file's progress.
    gate->holdAtSyncCall(2);
    // A save-only run has nothing to send, so its client points at a closed port: the run ends
    // well only if it does not need the portal.
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(gate->waitUntilHeld());
    QApplication::processEvents();
    EXPECT_EQ(page6().uploadProgress->value(), 0);
    EXPECT_EQ(message(), "Anonymizing, please wait...");
    EXPECT_TRUE(page6().ExitButton->isHidden());
    EXPECT_TRUE(page6().ResetButton->isHidden());
    gate->release();
    ASSERT_TRUE(waitForRunEnd());

    RunPageObserver observer;
    // Fractions are cut and not rounded, so 99.9 shows 99 and the bar is not full before the end.
    // Values outside the range stop at 0 or 100. NaN has to be caught apart, as it compares false
    // with any limit and turning it into an int is undefined.
    const std::vector<std::pair<double, int>> values{{0.0, 0},     {12.5, 12}, {99.9, 99},       {100.0, 100},
                                                     {200.0, 100}, {-3.0, 0},  {std::nan(""), 0}};
    for (const auto& [value, shown] : values) {
        observer.updateUploadProgress(value);
        EXPECT_EQ(page6().uploadProgress->value(), shown) << value;
    }
}

// One refusal has to lead to one question, one more request and a normal ending. The file must be
// sent again as it was, since the portal could otherwise get the same image under two identities.
TEST_F(RunTest, RefusedFileIsResentAloneUnderTheSameIdentityWhenTheUserRetries) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {500, "busy", {}});
    scanTree();
    uploadForResearch();
    // Answers go by button number: 0 is "Yes", 1 is "Cancel".
    alerts->answerWith(0);
    gate->holdAtSyncCall(1);
    startRun(clientOf(portal.baseUrl()));
    // The first file is refused; the portal takes every later one.
    holdUntilRequests(portal, 1);
    EXPECT_EQ(message(), "Anonymizing and Uploading, please wait...");
    // Changed while the run is held, so the next file cannot be sent before the new answer is in
    // place.
    portal.answer("POST", uploadPath, {200, "", {}});
    gate->release();
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].style, AlertStyle::warning);
    EXPECT_EQ(shown[0].message, "Please confirm");
    EXPECT_EQ(shown[0].informativeText, "1 files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Yes", "Cancel"}));
    EXPECT_EQ(shown[1].message, "Anonymization Complete");
    EXPECT_EQ(shown[1].informativeText, "");
    EXPECT_EQ(message(), "Finished!");

    const auto requests = portal.requests();
    // Eight files and one sent again make nine requests. The retry comes after the whole first
    // pass, so the refused file is both the first and the last request.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(ScanTree::dicomFileCount() + 1));
    const auto refused = formFields(requests.front().body);
    const auto resent = formFields(requests.back().body);
    EXPECT_EQ(resent.at("i_patient_id"), "R7");
    EXPECT_EQ(resent.at("i_patient_id"), refused.at("i_patient_id"));
    EXPECT_EQ(resent.at("i_file"), refused.at("i_file")) << "the same file, byte for byte";
    EXPECT_EQ(occurrences(report(), reportHeader), 2u) << "every pass starts its report";
    // After a retry that succeeds the session must not go on counting the file as failed.
    EXPECT_EQ(RunSession::failedFileCount(), 0);
}

TEST_F(RunTest, CancelAtTheRetryQuestionSaysHowManyFilesWereNotSentAndKeepsThem) {
    FakePortal portal;
    // The answer stays the same for the whole run, so each file is refused once.
    portal.answer("POST", uploadPath, {503, "", {}});
    scanTree();
    uploadForResearch();
    alerts->answerWith(1);
    startRun(clientOf(portal.baseUrl()));
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText,
              std::to_string(ScanTree::dicomFileCount()) + " files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[1].message, "Upload Incomplete");
    EXPECT_EQ(shown[1].informativeText, std::to_string(ScanTree::dicomFileCount()) +
                                            " files were not sent: the portal refused them. The report names them.");
    EXPECT_EQ(message(), "Upload incomplete.");
    EXPECT_TRUE(waysOnShown());
    EXPECT_EQ(RunSession::failedFileCount(), ScanTree::dicomFileCount());
    // No more requests than files: after Cancel nothing is sent again.
    EXPECT_EQ(portal.requests().size(), static_cast<std::size_t>(ScanTree::dicomFileCount()));
    // Each is named as not sent; nothing was to be saved.
    EXPECT_EQ(occurrences(report(), "\nNot sent: " + ScanTree::root().string()),
              static_cast<std::size_t>(ScanTree::dicomFileCount()))
        << report();
    EXPECT_EQ(occurrences(report(), "Saved: "), 0u);
}

// Upload and save: the user gives up on the files the portal still refuses. Their save never
// depended on the portal: the destination and the report together account for every file.
TEST_F(RunTest, DeclinedRetrySavesEveryFileStillRefusedAndNamesItAsNotSent) {
    FakePortal portal;
    TempFolder destination;
    const int total = ScanTree::dicomFileCount();
    // Five refused in the first pass, two of them again in the retry.
    std::atomic<int> requests{0};
    portal.whenRequested([&](const RecordedRequest&) {
        // With eight files, requests 1 to 5 are refused and 6 to 8 accepted. The retry sends the
        // five again as requests 9 to 13, of which 9 and 10 are refused. That gives the questions
        // about 5 and then 2 files, and 13 requests in all. It relies on an answer set in the hook
        // counting for the request that called it.
        const int n = ++requests;
        const bool refused = n <= 5 || n == total + 1 || n == total + 2;
        portal.answer("POST", uploadPath, {refused ? 500 : 200, "", {}});
    });
    scanTree();
    uploadAndSaveTo(destination.path());
    // The two answers are used in turn: "Yes" to the first question and "Cancel" to the second.
    alerts->answerWith(0);
    alerts->answerWith(1);
    startRun(clientOf(portal.baseUrl()));
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].informativeText, "5 files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[1].informativeText, "2 files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[2].informativeText, "2 files were not sent: the portal refused them. The report names them.");
    EXPECT_EQ(message(), "Upload incomplete.");
    EXPECT_EQ(portal.requests().size(), static_cast<std::size_t>(total + 5));

    // All eight are there: three accepted in the first pass, three in the retry, and the two still
    // refused, which are saved when the user gives up.
    EXPECT_EQ(filesUnder(destination.path()).size(), static_cast<std::size_t>(total));
    std::set<std::string> notSent;
    std::set<std::string> saved;
    for (const auto& line : lines(report())) {
        const std::string refusedTail = " (the portal refused it)";
        // The length is compared first: the sizes are unsigned, and taking the tail from a shorter
        // line would wrap round to a huge position.
        if (line.rfind("Not sent: ", 0) == 0 && line.size() > refusedTail.size() &&
            line.compare(line.size() - refusedTail.size(), refusedTail.size(), refusedTail) == 0) {
            // The start "Not sent: " has 10 characters, "Saved: " has 7 and " as " has 4; the
            // numbers in these lines cut them off and leave the bare paths.
            notSent.insert(line.substr(10, line.size() - 10 - refusedTail.size()));
        } else if (line.rfind("Saved: ", 0) == 0) {
            const auto as = line.find(" as ");
            ASSERT_NE(as, std::string::npos) << line;
            saved.insert(line.substr(7, as - 7));
            EXPECT_TRUE(fs::is_regular_file(line.substr(as + 4))) << line;
            // Two levels up from the file: the patient's folder first, then the destination.
            EXPECT_EQ(fs::path(line.substr(as + 4)).parent_path().parent_path(), destination.path()) << line;
        }
    }
    EXPECT_EQ(notSent.size(), 2u) << report();
    // The report has a "Saved:" line only for files saved after a declined retry. Those saved on
    // the way get none, so the two sets must be equal although eight files were written.
    EXPECT_EQ(saved, notSent);
    for (const auto& source : notSent) {
        EXPECT_EQ(source.rfind(ScanTree::root().string(), 0), 0u) << source;
    }
}

// A refused file whose save fails when the user gives up on it is named as not saved, and the
// run does not pass for a success.
TEST_F(RunTest, DeclinedRetryNamesARefusedFileThatCannotBeSaved) {
    FakePortal portal;
    TempFolder folder;
    portal.answer("POST", uploadPath, {503, "", {}});
    scanTree();
    // Neither "file" nor "inside" exists yet, and as the portal refuses everything, nothing is
    // saved before the question comes.
    uploadAndSaveTo(folder.path() / "file" / "inside");
    // The destination goes while the user reads the question.
    setAlertPresenter(std::make_shared<HookedPresenter>(alerts, [&folder](const Alert& alert) {
        if (alert.message == "Please confirm") {
            // An ordinary file now stands where a folder is needed, so the destination cannot be
            // created below it. The stream is a temporary and is closed at the end of the
            // statement, before the question is answered.
            std::ofstream(folder.path() / "file") << "not a folder";
        }
    }));
    alerts->answerWith(1);
    startRun(clientOf(portal.baseUrl()));
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, "An unexpected error occurred.");
    // The alert begins with one of the files that were not saved, while the report has both a "Not
    // sent" and a "Not saved" line for each of the eight.
    EXPECT_EQ(shown[1].informativeText.rfind("Not saved: " + ScanTree::root().string(), 0), 0u)
        << shown[1].informativeText;
    EXPECT_EQ(message(), "Upload incomplete.");
    const auto count = static_cast<std::size_t>(ScanTree::dicomFileCount());
    EXPECT_EQ(occurrences(report(), "\nNot sent: "), count) << report();
    EXPECT_EQ(occurrences(report(), "\nNot saved: "), count) << report();
}

// What one expected alert says. The style is not part of it, as the endings test uses the style
// shown to decide whether the report must hold the text too.
struct ShownAlert {
    std::string message;
    // The whole informative text, or its start when startOnly.
    std::string informativeText;
    // For texts that go on with a path or a file name, which differs from one test run to the
    // next.
    bool startOnly = false;
};

// How each kind of run ends.
struct Ending {
    // Becomes the last part of the test's name, for which GoogleTest takes letters, digits and
    // underscores only.
    const char* name;
    // Sets the run up; returns the client the run sends through.
    std::function<std::shared_ptr<communications>(FakePortal& portal, const fs::path& folder,
                                                  const std::shared_ptr<AnsweringAlertPresenter>& answers)>
        prepare;
    // Done while the run is held after its first upload, when set.
    std::function<void(FakePortal& portal)> afterFirstUpload;
    // Answers the retry question with this button, when it comes.
    std::optional<std::size_t> retryAnswer;
    std::vector<ShownAlert> alerts;
    std::string message;
};

class RunEndings : public RunTest, public ::testing::WithParamInterface<Ending> {};

// One body for all endings. The entry prepares the run, may change the portal after the first
// upload and lists the alerts in the order they must come.
TEST_P(RunEndings, EndWithTheirAlertsAndMessage) {
    const Ending& ending = GetParam();
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "", {}});
    TempFolder folder;
    scanTree();
    // Called after the scan, because an entry may untick patients that have to be in the tree by
    // then. It may also change the accepting answer set above.
    auto client = ending.prepare(portal, folder.path(), alerts);
    if (ending.retryAnswer) {
        alerts->answerWith(*ending.retryAnswer);
    }
    if (ending.afterFirstUpload) {
        // Has to be set before the run starts, or the first calls would pass before the test
        // looks.
        gate->holdAtSyncCall(1);
    }
    startRun(client);
    if (ending.afterFirstUpload) {
        holdUntilRequests(portal, 1);
        ending.afterFirstUpload(portal);
        gate->release();
    }
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), ending.alerts.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownAlert& expected = ending.alerts[i];
        EXPECT_EQ(shown[i].message, expected.message) << i;
        if (expected.startOnly) {
            EXPECT_TRUE(shown[i].informativeText.starts_with(expected.informativeText)) << shown[i].informativeText;
        } else {
            EXPECT_EQ(shown[i].informativeText, expected.informativeText) << i;
        }
        if (shown[i].style == AlertStyle::critical) {
            // A failed run says why: the report's line on the cause, whole.
            EXPECT_NE(report().find("\n" + shown[i].informativeText + "\n"), std::string::npos) << report();
        }
    }
    EXPECT_EQ(message(), ending.message);
    EXPECT_TRUE(waysOnShown());
    EXPECT_FALSE(sharedData().runInProgress);
}

ShownAlert failedAlert(const std::string& why) {
    // The rest of the text names a file or a folder, so only the start is compared.
    return {"An unexpected error occurred.", why, true};
}

const std::string portalDropped = "Failed: the connection to the portal dropped while sending ";

INSTANTIATE_TEST_SUITE_P(
    Run, RunEndings,
    ::testing::Values(
        Ending{"ConnectionDroppedMidRun",
               [](FakePortal& portal, const fs::path&, const auto&) {
                   uploadForResearch();
                   return clientOf(portal.baseUrl());
               },
               [](FakePortal& portal) { portal.setMode(FakePortal::Mode::drop); },
               std::nullopt,
               {failedAlert(portalDropped)},
               "Upload incomplete."},
        Ending{"DestinationNotWritable",
               [](FakePortal&, const fs::path& folder, const auto&) {
                   // The destination lies below an ordinary file, so no folder can be created
                   // there, whatever rights the user running the tests has.
                   std::ofstream(folder / "file") << "not a folder";
                   saveOnlyTo(folder / "file" / "inside");
                   return clientOf(closedPortUrl());
               },
               nullptr,
               std::nullopt,
               // Found only after Start, and said at once; page 6 keeps its text, on a save too.
               {failedAlert("Failed: the folder ")},
               "Upload incomplete."},
        Ending{"FatalErrorInARetryPass",
               [](FakePortal& portal, const fs::path&, const std::shared_ptr<AnsweringAlertPresenter>& answers) {
                   uploadForResearch();
                   // Replaces the accepting answer of the test body: the first pass must fail file
                   // by file for the question to come up at all.
                   portal.answer("POST", uploadPath, {500, "", {}});
                   // The portal goes away while the user reads the question.
                   setAlertPresenter(std::make_shared<HookedPresenter>(answers, [&portal](const Alert& alert) {
                       if (alert.message == "Please confirm") {
                           // From here on connections are dropped instead of refused with an
                           // answer. The retry then ends in a failure of the whole run and not in
                           // a second question.
                           portal.setMode(FakePortal::Mode::drop);
                       }
                   }));
                   return clientOf(portal.baseUrl());
               },
               nullptr,
               0,
               {{"Please confirm",
                 std::to_string(ScanTree::dicomFileCount()) + " files failed to upload. Would you like to retry?"},
                failedAlert(portalDropped)},
               "Upload incomplete."},
        Ending{"ModalityFilterWithNoBoxTicked",
               [](FakePortal&, const fs::path& folder, const auto&) {
                   saveOnlyTo(folder);
                   // Exporting all is switched off and no modality is ticked in its place, so no
                   // series passes the filter. The run still counts as finished, with a text that
                   // says why nothing was written.
                   sharedData().exportAll = false;
                   return clientOf(closedPortUrl());
               },
               nullptr,
               std::nullopt,
               {{"Anonymization Complete", noImageText}},
               "Finished!"},
        Ending{"NoPatientChecked",
               [](FakePortal&, const fs::path& folder, const auto&) {
                   saveOnlyTo(folder);
                   // The options would let every image through here; the text must name the
                   // missing patients and not the output options.
                   uncheckEveryPatient();
                   return clientOf(closedPortUrl());
               },
               nullptr,
               std::nullopt,
               {{"Anonymization Complete", nothingCheckedText}},
               "Finished!"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The second-opinion road offers no report: the end says how many files were not sent, and the
// report that names them opens.
TEST_F(RunTest, SecondOpinionSendsTheCaseNumberAndADeclinedRetrySaysHowManyFilesWereNotSent) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {500, "", {}});
    scanTree();
    uploadForSecondOpinion(portal);
    // Switched off to show that the report opens all the same when files were not sent.
    sharedData().showReport = false;
    alerts->answerWith(1);
    emit delegate->navigator->secondOpinionRunRequested();
    EXPECT_TRUE(page6().isVisible());
    EXPECT_FALSE(delegate->page<Step5cController>()->isVisible());
    ASSERT_TRUE(waitForRunEnd());

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(ScanTree::dicomFileCount()));
    const auto fields = formFields(requests.front().body);
    // The number is checked as well as the names, so a field too many in the form would fail the
    // test.
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields.at("i_username"), "doc@example.org");
    EXPECT_EQ(fields.at("i_password"), "5150");
    EXPECT_EQ(fields.count("i_visit_ind"), 0u);
    // Refused uploads are no success: the same question as the main run.
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText,
              std::to_string(ScanTree::dicomFileCount()) + " files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[1].style, AlertStyle::warning);
    EXPECT_EQ(shown[1].message, "Upload Incomplete");
    EXPECT_EQ(shown[1].informativeText, std::to_string(ScanTree::dicomFileCount()) +
                                            " files were not sent: the portal refused them. The report names them.");
    EXPECT_EQ(message(), "Upload incomplete.");
    EXPECT_TRUE(sharedData().reportWindow->isVisible());
    EXPECT_EQ(occurrences(report(), "\nNot sent: "), static_cast<std::size_t>(ScanTree::dicomFileCount()));
}

// The counterpart of the refused upload: one alert, with the title a second opinion has for
// itself, and no report window when none was asked for.
TEST_F(RunTest, SecondOpinionAcceptedEndsUploadComplete) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "", {}});
    scanTree();
    uploadForSecondOpinion(portal);
    emit delegate->navigator->secondOpinionRunRequested();
    ASSERT_TRUE(waitForRunEnd());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].style, AlertStyle::informational);
    EXPECT_EQ(shown[0].message, "Upload Complete");
    EXPECT_EQ(message(), "Finished!");
    EXPECT_FALSE(sharedData().reportWindow->isVisible()) << "no report asked for";
}

TEST_F(RunTest, SecondOpinionWithNoImageToSendSaysSoWithoutTheOutputOptions) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "", {}});
    scanTree();
    uploadForSecondOpinion(portal);
    {
        Data& data = sharedData();
        // Held only inside these braces. It is let go before the run is asked for, since the run
        // works through the same patients.
        const std::lock_guard lock(data.patientMutex);
        for (const auto& patient : data.patientInfo) {
            for (const auto& study : patient->StudyList) {
                for (const auto& series : study->SeriesList) {
                    for (const auto& file : series->FileList) {
                        file->noImage = true;
                    }
                }
            }
        }
    }
    emit delegate->navigator->secondOpinionRunRequested();
    ASSERT_TRUE(waitForRunEnd());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Upload Complete");
    // The text speaks of checked series and says nothing of output options, which this road does
    // not offer; nothing may be sent either.
    EXPECT_EQ(shown[0].informativeText, "No image was uploaded: no checked series holds an image.");
    EXPECT_TRUE(portal.requests().empty());
}

// The question is answered inside a modal loop, in which other events go on. A scan begun there is
// filling the patient tree, so the run has to look again after the answer and not only before it.
TEST_F(RunTest, AScanStartedWhileTheConfirmationIsOpenRefusesTheRun) {
    TempFolder destination;
    scanTree();
    auto& identity = saveOnlyToTheIdentityPage(destination.path());
    ASSERT_TRUE(identity.isVisible());
    // No new name: Start asks "Please confirm" first.
    identity.newPatientName->clear();
    identity.newPatientID->setText(QStringLiteral("C"));
    Data& data = sharedData();
    // A disc put in while the question is open: its scan starts inside the modal loop.
    setAlertPresenter(std::make_shared<HookedPresenter>(alerts, [&](const Alert& alert) {
        if (alert.message == "Please confirm") {
            // Call 1 starts the scan; call 2 files its first patient.
            gate->holdAtSyncCall(2);
            data.fileURL = ScanTree::otherRoot();
            // Cleared first, as for a source that has not been read yet.
            data.scanned = false;
            WizardScan::start();
        }
    }));
    identity.anonymizeButton->click();
    ASSERT_TRUE(gate->waitUntilHeld()) << "the scan is filling the tree";
    EXPECT_TRUE(identity.isVisible());
    EXPECT_FALSE(page6().isVisible());
    EXPECT_FALSE(data.runInProgress);
    EXPECT_FALSE(identity.anonymizeButton->isEnabled());
    // A second-opinion upload is refused alike.
    emit delegate->navigator->secondOpinionRunRequested();
    EXPECT_FALSE(page6().isVisible());
    EXPECT_FALSE(data.runInProgress);

    const auto shown = alerts->shown();
    // The question, the refusal after Start, and the refusal of the second-opinion upload asked
    // for in between.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message, "Please confirm");
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].style, AlertStyle::critical);
        EXPECT_EQ(shown[i].message, WizardRun::scanningRefusal);
    }
    gate->release();
    ASSERT_TRUE(waitForScan());
    // The scan's end gives the button back, so the user can press Start again without leaving the
    // page.
    EXPECT_TRUE(identity.anonymizeButton->isEnabled());
    EXPECT_TRUE(filesUnder(destination.path()).empty());
}

// One CT image whose patient's name is ISO-8859-1, one byte a letter, as the file holds it.
void writeLatin1NamedImage(const fs::path& folder) {
    ScanTree::SeriesSpec spec = ScanTree::series().front();
    // The hex escapes need no split here, since L and R are no hex digits. The name has 11 bytes
    // in this form; in UTF-8 it would have 13.
    spec.patientName = "M\xDCLLER^J\xD6RG";
    ScanTree::writeImage(folder / "IM1.dcm", spec, 1, 64, 64);
}

// Mended: the disc timer ticks inside the question's modal loop; a new disc scanned there, whose
// scan ended before the answer, was written though nobody had checked its patients.
TEST_F(RunTest, ADiscScannedWhileTheConfirmationIsOpenIsNotWritten) {
    TempFolder destination;
    auto& first = *delegate->page<Step1Controller>();
    disc.insert(ScanTree::root());
    first.CDDVDClick();
    ASSERT_TRUE(waitForScan());
    settle();
    page3().ContinueButton->click();
    auto& identity = saveOnlyToTheIdentityPage(destination.path());
    ASSERT_TRUE(identity.isVisible());
    // No new name: Start asks "Please confirm" first.
    identity.newPatientName->clear();
    identity.newPatientID->setText(QStringLiteral("C"));
    // Lets the hook act once only. The second Start below asks the same question, and the disc
    // must not be swapped again then.
    bool swapped = false;
    bool rescanned = false;
    setAlertPresenter(std::make_shared<HookedPresenter>(alerts, [&](const Alert& alert) {
        if (alert.message != "Please confirm" || swapped) {
            return;
        }
        swapped = true;
        // The disc swapped while the question waits; the timer's ticks find it and scan it.
        disc.eject();
        // The ticks are called by hand to fix the order: the first sees the empty drive, the
        // second finds the new disc and starts its scan.
        first.checkForOptical();
        disc.insert(ScanTree::otherRoot());
        first.checkForOptical();
        // active() is asked first: without it, a scan that never began could pass for one that had
        // ended.
        rescanned = WizardScan::active() && waitForScan();
    }));
    identity.anonymizeButton->click();
    ASSERT_TRUE(rescanned) << "the new disc's scan began and ended under the question";
    EXPECT_EQ(table().rowCount(), 1) << "the tree now holds the new disc's patient";

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, "Please confirm");
    EXPECT_EQ(shown[1].style, AlertStyle::critical);
    // No scan is running any more at this point. The refusal has to come from the tree having been
    // filled anew since Start was pressed, not from a scan in progress.
    EXPECT_EQ(shown[1].message, WizardRun::scanningRefusal);
    EXPECT_TRUE(identity.isVisible());
    EXPECT_FALSE(page6().isVisible());
    EXPECT_FALSE(sharedData().runInProgress);
    QApplication::processEvents();
    EXPECT_TRUE(filesUnder(destination.path()).empty());

    // Asked again, with the new disc's patients in view, Start runs.
    identity.anonymizeButton->click();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(filesUnder(destination.path()).size(), 2u);
}

// The name takes two ways at once: the file gets the source's bytes unchanged, while the table,
// the report window and the saved report show it decoded.
TEST_F(RunTest, ANameKeptFromTheFileIsWrittenByteForByteAndReportedAsUtf8) {
    TempFolder source;
    TempFolder destination;
    writeLatin1NamedImage(source.path());
    chooseFolder(source.path());
    ASSERT_TRUE(waitForScan());
    settle();
    const QString nameText = QStringLiteral("M\u00DCLLER^J\u00D6RG");
    // Makes sure that the scan decoded the name; otherwise the report lines below would prove
    // nothing.
    ASSERT_EQ(QString::fromStdString(cellText(0, 1)).trimmed(), nameText);
    saveOnlyTo(destination.path());
    // No new name and no starting number: the file keeps its own name.
    sharedData().wizPatientName = "";
    sharedData().wizSequenceNumber = "";
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(waitForRunEnd());

    const auto written = filesUnder(destination.path());
    ASSERT_EQ(written.size(), 1u);
    const auto sourceListing = dcmdumpListing(source.path() / "IM1.dcm");
    const auto listing = dcmdumpListing(destination.path() / *written.begin());
    const auto* sourceName = findElement(sourceListing, 0x0010, 0x0010);
    const auto* name = findElement(listing, 0x0010, 0x0010);
    ASSERT_TRUE(sourceName && name);
    // The length tells the two forms apart: 11 bytes and a pad blank make 12, while the UTF-8 form
    // would need 14.
    EXPECT_EQ(name->length, sourceName->length);
    EXPECT_EQ(name->text, sourceName->text);
    EXPECT_TRUE(name->text.value_or("").starts_with("M\xDCLLER^J\xD6RG")) << "the source's bytes, not their UTF-8";

    const QString& text = sharedData().reportWindow->reportText();
    const auto reportLines = text.split(QLatin1Char('\n'));
    ASSERT_GE(reportLines.size(), 2);
    const QString line = reportLines[1];
    EXPECT_TRUE(line.startsWith(nameText)) << line.toStdString();
    // The name stands at the start of the line as the old name; after a comma it can only be the
    // new one.
    EXPECT_TRUE(line.contains(QStringLiteral(",") + nameText)) << "the new name column: " << line.toStdString();
    EXPECT_TRUE(sharedData().reportWindow->reportTextView->toPlainText().contains(line));

    const fs::path saved = destination.path() / "report.csv";
    // writeReport gives back something that tests true when it fails, hence ASSERT_FALSE.
    ASSERT_FALSE(OutputReportWindowController::writeReport(QString::fromStdString(saved.string()), text));
    std::ifstream in(saved, std::ios::binary);
    // The extra brackets round the first iterator keep this from being read as the declaration of
    // a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(isValidUtf8(bytes)) << bytes;
    // C3 9C and C3 96 are the UTF-8 forms of the bytes DC and D6. The name is there twice, once in
    // the old and once in the new name column.
    EXPECT_EQ(occurrences(bytes, "M\xC3\x9CLLER^J\xC3\x96RG"), 2u) << bytes;
}

// Mended: a typed "Zo\u00EB" was written as UTF-8 bytes under the file's own (single-byte or
// absent) character set, which every reader, this one too, read back as another name.
TEST_F(RunTest, Page5dRefusesANewNameOrIdOutsideAsciiAndWritesAnAsciiOneAsTyped) {
    TempFolder source;
    TempFolder destination;
    writeLatin1NamedImage(source.path());
    chooseFolder(source.path());
    ASSERT_TRUE(waitForScan());
    settle();
    auto& identity = saveOnlyToTheIdentityPage(destination.path());
    ASSERT_TRUE(identity.isVisible());

    // The backslash separates values: "Doe\\John" would be read as two names, "Doe" and "John".
    const struct {
        // The field the alert must name. The other value of the entry is acceptable, or empty in
        // the last one, so the refusal can only be about this one.
        const char* field;
        QString name;
        QString id;
        // The character as the alert quotes it, in UTF-8: C3 AB is U+00EB.
        const char* character;
    } refused[] = {{"New Patient Name", QStringLiteral("Zo\u00EB^Test"), QStringLiteral("ZT"), "\xC3\xAB"},
                   {"New Patient ID", QStringLiteral("Zoe^Test"), QStringLiteral("Zo\u00EB"), "\xC3\xAB"},
                   {"New Patient Name", QStringLiteral("\\Doe"), QStringLiteral("ZT"), "\\"},
                   {"New Patient Name", QStringLiteral("Doe\\John"), QStringLiteral("ZT"), "\\"},
                   {"New Patient Name", QStringLiteral("Doe^John\\"), QStringLiteral("ZT"), "\\"},
                   {"New Patient ID", QStringLiteral("Zoe^Test"), QStringLiteral("\\ID2"), "\\"},
                   {"New Patient ID", QStringLiteral("Zoe^Test"), QStringLiteral("ID\\2"), "\\"},
                   {"New Patient ID", QStringLiteral("Zoe^Test"), QStringLiteral("ID2\\"), "\\"},
                   // Refused before the question an empty ID asks.
                   {"New Patient Name", QStringLiteral("Doe\\John"), QString(), "\\"}};
    for (const auto& entry : refused) {
        SCOPED_TRACE(std::string(entry.field) + " " + entry.name.toStdString() + "/" + entry.id.toStdString());
        // A new presenter for each entry, so that shown() holds only this entry's alerts.
        alerts = AnsweringAlertPresenter::install();
        identity.newPatientName->setText(entry.name);
        identity.newPatientID->setText(entry.id);
        identity.anonymizeButton->click();
        const auto shown = alerts->shown();
        // Exactly one alert. In the last entry, with its empty ID, this also shows that the check
        // on characters comes before the question.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, AlertStyle::critical);
        EXPECT_EQ(shown[0].message, std::string("The ") + entry.field +
                                        " holds a character that cannot be written into the images: \"" +
                                        entry.character + "\".");
        EXPECT_EQ(shown[0].informativeText,
                  "Please use only the letters A to Z and a to z, the digits 0 to 9, spaces and the punctuation marks "
                  "of the ASCII set other than the backslash.");
        EXPECT_TRUE(identity.isVisible());
        EXPECT_FALSE(page6().isVisible());
        EXPECT_FALSE(sharedData().runInProgress);
    }

    alerts = AnsweringAlertPresenter::install();
    identity.newPatientName->setText(QStringLiteral("Zoe^Test"));
    identity.newPatientID->setText(QStringLiteral("ZT"));
    identity.anonymizeButton->click();
    EXPECT_TRUE(page6().isVisible());
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].message, "Anonymization Complete");
    const auto written = filesUnder(destination.path());
    // The starting number was left empty, so the name has none added and the folder is the name as
    // typed.
    ASSERT_EQ(written, std::set<std::string>{"Zoe^Test/0000-0001.dcm"});
    const auto listing = dcmdumpListing(destination.path() / *written.begin());
    const auto* name = findElement(listing, 0x0010, 0x0010);
    const auto* id = findElement(listing, 0x0010, 0x0020);
    ASSERT_TRUE(name && id);
    // Both values have an even number of characters, so no pad blank is added and they can be
    // compared whole.
    EXPECT_EQ(name->text, "Zoe^Test");
    EXPECT_EQ(id->text, "ZT");
    EXPECT_TRUE(report().find(",Zoe^Test,ZT\n") != std::string::npos) << report();
}

// Mended: a new name of any length was written (302 bytes where 64 characters fit), and two
// patients whose names were cut to the same folder length shared one folder.
TEST_F(RunTest, Page5dRefusesANewNameOrIdTooLongForTheImagesAndWritesOneAtTheLimit) {
    scanTree();
    TempFolder destination;
    auto& identity = saveOnlyToTheIdentityPage(destination.path());
    ASSERT_TRUE(identity.isVisible());
    const std::string limitText = "a patient name may hold at most 64 characters (in each part between \"=\" signs).";
    // The number counts towards the limit. 300 letters and one digit make 301, and 64 and one make
    // 65, although 64 alone would fit. The last entry has no start, so its 70 characters are the
    // ID's own.
    const struct {
        std::string name;
        std::string id;
        const char* start;
        std::string message;
        std::string informativeText;
    } refused[] = {
        {std::string(300, 'A'), "C", "1", "The New Patient Name is too long to be written into the images.",
         "With its sequence number it has 301 characters; " + limitText + " Please use a shorter one."},
        {std::string(64, 'A'), "C", "1", "The New Patient Name is too long to be written into the images.",
         "With its sequence number it has 65 characters; " + limitText + " Please use a shorter one."},
        {"Case", std::string(70, 'I'), "", "The New Patient ID is too long to be written into the images.",
         "It has 70 characters; a patient ID may hold at most 64 characters. Please use a shorter one."},
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.informativeText);
        alerts = AnsweringAlertPresenter::install();
        identity.newPatientName->setText(QString::fromStdString(entry.name));
        identity.newPatientID->setText(QString::fromStdString(entry.id));
        identity.RepeatField->setText(QString::fromUtf8(entry.start));
        identity.anonymizeButton->click();
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, AlertStyle::critical);
        EXPECT_EQ(shown[0].message, entry.message);
        EXPECT_EQ(shown[0].informativeText, entry.informativeText);
        EXPECT_TRUE(identity.isVisible());
        EXPECT_FALSE(sharedData().runInProgress);
        // The check comes before anything is saved: the destination stays empty after each
        // refusal.
        EXPECT_TRUE(filesUnder(destination.path()).empty());
    }

    // The two patients from 1 take one digit each: 63 characters and the number fit.
    alerts = AnsweringAlertPresenter::install();
    const std::string name63(63, 'A');
    identity.newPatientName->setText(QString::fromStdString(name63));
    identity.newPatientID->setText(QStringLiteral("C"));
    identity.RepeatField->setText(QStringLiteral("1"));
    identity.anonymizeButton->click();
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].message, "Anonymization Complete");
    std::set<std::string> names;
    std::set<std::string> folders;
    for (const auto& file : filesUnder(destination.path())) {
        // The first part of the relative path is the patient's folder.
        folders.insert(fs::path(file).begin()->string());
        const auto listing = dcmdumpListing(destination.path() / file);
        const auto* name = findElement(listing, 0x0010, 0x0010);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->length, 64u);
        names.insert(name->text.value_or(""));
    }
    EXPECT_EQ(names, (std::set<std::string>{name63 + "1", name63 + "2"}));
    // The two names differ only in their 64th character, so a folder name cut any shorter would
    // put both patients into one folder.
    EXPECT_EQ(folders, names);
}

// The portal's name for a second opinion, which the user cannot change, is refused by the page
// it starts from, as the portal's own.
TEST_F(RunTest, ASecondOpinionNameTooLongForTheImagesIsRefusedAsThePortals) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "", {}});
    scanTree();
    uploadForSecondOpinion(portal);
    // 61 letters and the four digits of 5150 make 65, one more than fits.
    sharedData().wizPatientName = std::string(61, 'S');
    alerts = AnsweringAlertPresenter::install();
    emit delegate->navigator->secondOpinionRunRequested();
    settle();
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "The New Patient Name that Orvane gave is too long to be written into the images.");
    EXPECT_EQ(shown[0].informativeText,
              "With its sequence number it has 65 characters; a patient name may hold at most 64 characters (in each "
              "part between \"=\" signs). Please contact Orvane.");
    EXPECT_FALSE(sharedData().runInProgress);
    // Refused before the run begins, so no image has been sent under a name that was cut.
    EXPECT_TRUE(portal.requests().empty());
}

// Mended: with timepoints on, the question said an empty name was not replaced (or was the
// sequence number alone) while the files carried "A" (or "1A").
TEST_F(RunTest, Page5dSaveOnlyQuestionSaysWhatTheFilesCarry) {
    // The name as the scanned file holds it, in its own bytes, for the cases in which it is kept.
    const std::string sourceName = "M\xDCLLER^J\xD6RG";
    const std::string sourceID = ScanTree::series().front().patientID;
    const std::string notReplaced =
        "You have not specified a new patient name and/or ID, and therefore, these will not be replaced when saved.";
    const std::string nameNumber =
        "You have not specified a new patient name, and therefore, each patient's new "
        "name will be its sequence number alone when saved.";
    const std::string nameLetter =
        "You have not specified a new patient name, and therefore, each study's new name "
        "will be its timepoint letter alone when saved.";
    const std::string nameNumberLetter =
        "You have not specified a new patient name, and therefore, each study's new name will be its patient's "
        "sequence number followed by its timepoint letter when saved.";
    const std::string idNumber =
        "You have not specified a new patient ID, and therefore, each patient's new ID will "
        "be its sequence number alone when saved.";
    // Each entry pairs the answers with the question they lead to and with what the file then
    // holds. A name is put together from the typed name, the number and the timepoint letter, and
    // an ID from the typed ID and the number: "Case", no ID, start 1 and timepoints on give
    // "Case1A" and "1". With none of the parts the source's value is kept.
    const struct {
        const char* newName;
        const char* newID;
        const char* start;
        bool timepoints;
        std::string question;
        std::string name;  // as written, without the pad blank
        std::string id;
    } cases[] = {
        {"", "C", "", false, notReplaced, sourceName, "C"},
        {"", "C", "1", false, nameNumber, "1", "C1"},
        {"", "C", "", true, nameLetter, "A", "C"},
        {"", "C", "1", true, nameNumberLetter, "1A", "C1"},
        {"Case", "", "", false, notReplaced, "Case", sourceID},
        {"Case", "", "1", false, idNumber, "Case1", "1"},
        {"Case", "", "", true, notReplaced, "CaseA", sourceID},
        {"Case", "", "1", true, idNumber, "Case1A", "1"},
        {"", "", "", false, notReplaced, sourceName, sourceID},
        {"", "", "1", false,
         "You have not specified a new patient name or ID, and therefore, each patient's new name and ID will be its "
         "sequence number alone when saved.",
         "1", "1"},
        {"", "", "", true,
         "You have not specified a new patient name or ID, and therefore, each study's new name will be its timepoint "
         "letter alone, and the patient ID will not be replaced when saved.",
         "A", sourceID},
        {"", "", "1", true,
         "You have not specified a new patient name or ID, and therefore, each study's new name will be its patient's "
         "sequence number followed by its timepoint letter, and each patient's new ID will be its sequence number "
         "alone when saved.",
         "1A", "1"},
        // Blanks alone are no name or ID, to the page and to the run alike.
        {" ", "C", "", true, nameLetter, "A", "C"},
        {"  ", "C", "1", false, nameNumber, "1", "C1"},
        {"Case", " ", "", false, notReplaced, "Case", sourceID},
    };
    TempFolder source;
    writeLatin1NamedImage(source.path());
    chooseFolder(source.path());
    ASSERT_TRUE(waitForScan());
    settle();
    TempFolder firstDestination;
    auto& identity = saveOnlyToTheIdentityPage(firstDestination.path());
    // Only blanks at the end are cut, which takes off the pad blank and leaves a blank at the
    // start to be noticed.
    const auto rightTrimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.newName + "\", ID \"" + c.newID + "\", start \"" + c.start +
                     "\", timepoints " + (c.timepoints ? "on" : "off"));
        TempFolder destination;
        // Each case saves to a folder of its own. In a shared one, a later case would be refused
        // because the name's folder is already there.
        sharedData().destURL = destination.path();
        sharedData().setTimepoints = c.timepoints;
        // The run before this one left page 6 showing, so the identity page is brought back by
        // hand.
        delegate->navigator->hide(WizardPage::Step6);
        delegate->navigator->show(WizardPage::Step5d);
        identity.newPatientName->setText(QString::fromUtf8(c.newName));
        identity.newPatientID->setText(QString::fromUtf8(c.newID));
        identity.RepeatField->setText(QString::fromUtf8(c.start));
        alerts = AnsweringAlertPresenter::install();
        alerts->answerWith(0);
        identity.anonymizeButton->click();
        ASSERT_TRUE(waitForRunEnd());
        const auto shown = alerts->shown();
        // The question and the ending, in that order. A case that asked nothing, or asked twice,
        // fails here before the texts are compared.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].message, "Please confirm");
        EXPECT_EQ(shown[0].informativeText, c.question);
        EXPECT_EQ(shown[1].message, "Anonymization Complete");

        const auto written = filesUnder(destination.path());
        ASSERT_EQ(written.size(), 1u);
        const auto listing = dcmdumpListing(destination.path() / *written.begin());
        const auto* name = findElement(listing, 0x0010, 0x0010);
        const auto* id = findElement(listing, 0x0010, 0x0020);
        ASSERT_TRUE(name && id);
        EXPECT_EQ(rightTrimmed(name->text.value_or("")), c.name);
        EXPECT_EQ(rightTrimmed(id->text.value_or("")), c.id);
    }
}

// A portal name the images cannot carry, given to the run: its control character or combining mark
// is named by its code in the alert, the report and the saved report, which hold no control byte.
TEST_F(RunTest, AControlCharacterInAPortalNameIsQuotedByItsCodeEverywhere) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "", {}});
    scanTree();
    TempFolder folder;
    // The first name is built with its length, since a plain literal would stop at the zero byte
    // after "Ann". CC 81 is the UTF-8 form of U+0301.
    const struct {
        std::string name;
        std::string code;
    } cases[] = {{std::string("Ann\0Lee", 7), "U+0000"}, {"Ann\tLee", "U+0009"}, {"Ann\xCC\x81Lee", "U+0301"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Repeated for each name, because it also sets the name and ID that the next two lines
        // replace.
        uploadForSecondOpinion(portal);
        sharedData().wizPatientName = c.name;
        sharedData().wizPatientID = c.name;
        sharedData().reportWindow->clearReport();
        alerts = AnsweringAlertPresenter::install();
        emit delegate->navigator->secondOpinionRunRequested();
        ASSERT_TRUE(waitForRunEnd());
        EXPECT_TRUE(portal.requests().empty());

        const std::string quoted = "the new patient name holds a character the images cannot carry (" + c.code + ")";
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, "An unexpected error occurred.");
        EXPECT_NE(shown[0].informativeText.find(quoted), std::string::npos) << shown[0].informativeText;
        const QString& text = sharedData().reportWindow->reportText();
        const fs::path saved = folder.path() / "report.csv";
        ASSERT_FALSE(OutputReportWindowController::writeReport(QString::fromStdString(saved.string()), text));
        std::ifstream in(saved, std::ios::binary);
        const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Looks at the text in memory and at the file on disk, as either could bring a control
        // byte back in.
        for (const std::string& bytes : {text.toStdString(), csv}) {
            EXPECT_NE(bytes.find(quoted), std::string::npos) << bytes;
            EXPECT_FALSE(std::any_of(bytes.begin(), bytes.end(), [](char byte) {
                // The cast is needed where char is signed: bytes of 80 hex and above, as in any
                // UTF-8 letter outside ASCII, would be negative and so count as smaller than 20
                // hex.
                return byte != '\n' && static_cast<unsigned char>(byte) < 0x20;
            })) << bytes;
        }
    }
}

// The upload button of page 5c has to wait while the tree is being filled, and has to get its own
// text back afterwards.
TEST_F(RunTest, SecondOpinionUploadWaitsForTheScan) {
    Data& data = sharedData();
    data.send = true;
    data.sendReason = 2;
    auto& button = *delegate->page<Step5cController>()->ContinueButton;
    // The text is set here so that the test can see it replaced by "Scanning..." and then put
    // back.
    button.setText(QStringLiteral("Upload"));
    delegate->navigator->show(WizardPage::Step5c);
    // Call 1 starts the scan; call 2 files its first patient.
    gate->holdAtSyncCall(2);
    chooseFolder(ScanTree::root());
    ASSERT_TRUE(gate->waitUntilHeld());
    QApplication::processEvents();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text().toStdString(), "Scanning...");
    gate->release();
    ASSERT_TRUE(waitForScan());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text().toStdString(), "Upload");
    delegate->navigator->hide(WizardPage::Step5c);
}

// While a run is going on, the choices it was started with must not change. The test tries the
// patient box, the series box, Back and a new scan, and finds each one held; choosing a row still
// works.
TEST_F(RunTest, HeldRunKeepsPageThreeInertAndStartsNoScan) {
    TempFolder destination;
    scanTree();
    saveOnlyTo(destination.path());
    auto& page = page3();
    ASSERT_TRUE(page.BackButton->isEnabled());
    gate->holdAtSyncCall(2);
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(gate->waitUntilHeld());

    auto* box = table().boxAt(0);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    // click() does nothing on a disabled button, so the box must keep its tick.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    const auto cells = stripCells();
    ASSERT_EQ(cells.size(), 2u);
    auto* seriesBox = cells[0]->findChild<SeriesSelect*>();
    ASSERT_NE(seriesBox, nullptr);
    EXPECT_FALSE(seriesBox->isEnabled());
    seriesBox->click();
    EXPECT_TRUE(seriesBox->isChecked());
    EXPECT_FALSE(page.BackButton->isEnabled());
    EXPECT_FALSE(page.ContinueButton->isEnabled());
    page.BackButton->click();
    EXPECT_TRUE(page.isVisible());
    EXPECT_FALSE(delegate->page<Step2bController>()->isVisible());
    {
        // The tree is shared with the run's thread, so it is read under its lock, and only for
        // this block. The check shows that the patient's data is unchanged as well as the box.
        const std::lock_guard lock(sharedData().patientMutex);
        EXPECT_EQ(sharedData().patientInfo[0]->selectionState(), SelectState::allSelected);
    }

    // Rows can still be chosen: the strip shows them, with their boxes held too.
    table().selectRow(1);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = stripCells();
        const auto* caption = shown.empty() ? nullptr : shown[0]->findChild<QLabel*>("seriesCaption");
        // The first patient's strip had two cells as well, so the number alone does not show that
        // the new row has been drawn. The caption does, once the drawing has ended.
        return !table().thumbDrawRunning() && shown.size() == 2 && caption &&
               caption->text().startsWith(QStringLiteral("CT\nChest"));
    }));
    for (auto* cell : stripCells()) {
        EXPECT_FALSE(cell->findChild<SeriesSelect*>()->isEnabled());
    }

    sharedData().scanned = false;
    WizardScan::start();
    EXPECT_FALSE(WizardScan::active()) << "no scan refills the tree under the run";
    // Put back because it was cleared only to tempt the scan; the tree is still the scanned one.
    sharedData().scanned = true;

    gate->release();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(page.BackButton->isEnabled());
    // All files are written, so none of the clicks took a series away from the run.
    EXPECT_EQ(filesUnder(destination.path()).size(), static_cast<std::size_t>(ScanTree::dicomFileCount()));
}

// If the upload blocked the event loop, the timer could not tick. Its ticks are counted from the
// moment the portal has the request.
TEST_F(RunTest, MainThreadKeepsRunningWhileAStalledPortalHoldsAnUpload) {
    FakePortal portal;
    portal.setMode(FakePortal::Mode::stall);
    scanTree();
    uploadForResearch();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    startRun(clientOf(portal.baseUrl()));
    // The wait also ends after about two seconds of ticks, 100 of 20 ms each, so a request that
    // does not come cannot hold the test here.
    ASSERT_TRUE(processEventsUntil([&] { return !portal.requests().empty() || ticks > 100; }));
    const int ticksAtUpload = ticks;
    // Ten more ticks take about 200 ms, well below the one second after which portalAt() lets a
    // stalled transfer fail, so the upload must still be held on the next line.
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= ticksAtUpload + 10; }));
    EXPECT_TRUE(sharedData().runInProgress) << "the upload is still held";
    // Nothing is released here: the run ends by its own time limit.
    ASSERT_TRUE(waitForRunEnd());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "An unexpected error occurred.");
    // The portal was reached: the alert says what happened.
    EXPECT_EQ(shown[0].informativeText.rfind("Failed: the portal gave no answer in time while sending ", 0), 0u)
        << shown[0].informativeText;
    EXPECT_EQ(message(), "Upload incomplete.");
}

// The run is stopped at a synchronous call when the window closes. The application has to leave
// its loop all the same, and the call must still find its page when it is let through.
TEST_F(RunTest, ClosingTheMainWindowMidRunNeitherHangsNorCrashes) {
    TempFolder destination;
    scanTree();
    saveOnlyTo(destination.path());
    gate->holdAtSyncCall(2);
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(gate->waitUntilHeld());

    EXPECT_TRUE(quitsBy([&] { delegate->window->close(); })) << "the event loop never waits for the run";

    // Only after the quit is the run let go, and it still finishes its files and sets page 6's
    // text.
    gate->release();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(message(), "Finished!");
}

TEST_F(RunTest, AnotherKeepsTheAnswersAndScansTheSameFolderAgain) {
    TempFolder destination;
    scanTree();
    // Checked beforehand, so that finding it cleared after Another means something.
    ASSERT_TRUE(sharedData().thumbsDisplayed);
    saveOnlyThroughThePages(destination.path());
    ASSERT_TRUE(waitForRunEnd());

    // Another empties all that came from the scan, which is the table, strip and patients, and
    // keeps what the user answered: source, destination and new identity.
    page6().AnotherButton->click();
    settle();
    Data& data = sharedData();
    EXPECT_TRUE(delegate->page<Step1Controller>()->isVisible());
    EXPECT_FALSE(page6().isVisible());
    EXPECT_FALSE(page3().isVisible());
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(table().selectedItems().isEmpty());
    EXPECT_FALSE(data.thumbsDisplayed);
    EXPECT_TRUE(stripCells().empty());
    {
        const std::lock_guard lock(data.patientMutex);
        EXPECT_TRUE(data.patientInfo.empty());
    }
    EXPECT_EQ(data.fileURL, ScanTree::root());
    EXPECT_EQ(data.destURL, destination.path());
    EXPECT_TRUE(data.save);
    EXPECT_EQ(data.wizPatientName, "Case");
    EXPECT_EQ(data.wizPatientID, "C");
    EXPECT_EQ(data.wizSequenceNumber, "1");
    EXPECT_EQ(delegate->page<Step5dController>()->newPatientName->text().toStdString(), "Case");

    // The kept source can be scanned again and fills the table as it did the first time.
    scanTree();
    EXPECT_EQ(table().rowCount(), 2);
}

// Every file under the folder and its bytes.
std::map<std::string, std::string> savedFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& name : filesUnder(root)) {
        std::ifstream in(root / name, std::ios::binary);
        // Read in binary mode, so that the bytes are compared as they are on disk.
        files[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return files;
}

// Kept answers lead a second source to the names of the first run. Saving there would mix two
// patients in one folder, so Start is refused until the number is one whose folder is free.
TEST_F(RunTest, AnotherSourceSavedUnderTheKeptAnswersIsRefusedUntilItsNamesAreFree) {
    TempFolder destination;
    scanTree();
    saveOnlyThroughThePages(destination.path());
    ASSERT_TRUE(waitForRunEnd());
    const auto firstRun = savedFiles(destination.path());
    ASSERT_EQ(firstRun.size(), 8u);
    ASSERT_TRUE(firstRun.count("Case1/0000-0001.dcm") && firstRun.count("Case1/0000-0002.dcm"));
    sharedData().reportWindow->clickClose();

    page6().AnotherButton->click();
    settle();
    chooseFolder(ScanTree::otherRoot());
    ASSERT_TRUE(waitForScan());
    settle();
    ASSERT_TRUE(delegate->navigator->isShown(WizardPage::Step4));
    delegate->page<Step4Controller>()->SaveOnlyButton->click();
    delegate->page<Step5aController>()->ContinueButton->click();
    auto& identity = *delegate->page<Step5dController>();
    ASSERT_TRUE(identity.isVisible()) << "the destination is kept";
    EXPECT_EQ(identity.newPatientName->text().toStdString(), "Case");
    EXPECT_EQ(identity.RepeatField->text().toStdString(), "1");

    // ZED^ZOEY would be Case1, or with the next number Case2: each the other run's patient.
    const std::size_t alertsBefore = alerts->shown().size();
    // The first run left Case1 and Case2. Start 1 meets the first of them and start 2 the other,
    // and both refusals offer 3.
    for (const char* start : {"1", "2"}) {
        identity.RepeatField->setText(QString::fromLatin1(start));
        identity.anonymizeButton->click();
        settle();
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), alertsBefore + (start[0] == '1' ? 1 : 2));
        EXPECT_EQ(shown.back().style, AlertStyle::critical);
        EXPECT_EQ(shown.back().message, "The destination folder " + destination.path().string() + " already holds Case" +
                                            start +
                                            ", where this run would save its files. Nothing has been written. Please "
                                            "choose another destination folder or another Starting Sequence # (the "
                                            "next free one is 3).");
        EXPECT_TRUE(identity.isVisible()) << "the page stays for another answer";
        EXPECT_FALSE(page6().isVisible());
        EXPECT_FALSE(sharedData().runInProgress);
        // Compared inside EXPECT_TRUE, so that a failure does not print the bytes of whole images.
        EXPECT_TRUE(savedFiles(destination.path()) == firstRun) << "nothing written, nothing replaced";
    }

    identity.RepeatField->setText(QStringLiteral("3"));
    identity.anonymizeButton->click();
    ASSERT_TRUE(waitForRunEnd());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), alertsBefore + 3);
    EXPECT_EQ(shown.back().message, "Anonymization Complete");
    auto expected = firstRun;
    const auto bothRuns = savedFiles(destination.path());
    for (const auto& name : {"Case3/0000-0001.dcm", "Case3/0000-0002.dcm"}) {
        ASSERT_TRUE(bothRuns.count(name)) << name;
        // The two new files are added as they were found. The comparison below therefore speaks
        // for the first run's bytes and for there being no other files.
        expected[name] = bothRuns.at(name);
    }
    EXPECT_TRUE(bothRuns == expected) << "the second run's files beside the first's, which keep their bytes";
    const auto written = dcmdumpListing(destination.path() / "Case3/0000-0001.dcm");
    ASSERT_TRUE(findElement(written, 0x0010, 0x0010));
    EXPECT_EQ(findElement(written, 0x0010, 0x0010)->text.value_or("").substr(0, 5), "Case3");
}

// Starting Sequence # is the user's own only when saving: on an upload road it holds what the portal
// proposed, which a new number would change, so the refusal advises only another destination.
TEST(DestinationCheck, TheRefusalAdvisesAFreeStartOnlyWhereTheUserNumbersThePatients) {
    const fs::path destination = "/shared/out";
    // Of the four taken paths three are named, relative to the destination, and the rest are
    // counted as "1 more".
    const std::vector<fs::path> taken = {destination / "A1", destination / "A2", destination / "B" / "A1",
                                         destination / "0000-0001.dcm"};
    const std::string found = "The destination folder /shared/out already holds A1, A2, B/A1 and 1 more, where this "
                              "run would save its files. Nothing has been written. Please choose another destination "
                              "folder";
    // Two sets of answers that both save and differ only in the upload, on which the advice about
    // the number depends.
    RunSettings saveOnly;
    saveOnly.save = true;
    RunSettings research = saveOnly;
    research.send = true;
    research.sendReason = 3;
    EXPECT_EQ(DestinationCheck::refusal(destination, taken, saveOnly, 7),
              found + " or another Starting Sequence # (the next free one is 7).");
    EXPECT_EQ(DestinationCheck::refusal(destination, taken, saveOnly, std::nullopt), found + ".")
        << "no start the check found free";
    // The same free number is handed in, but the text must leave it out here.
    EXPECT_EQ(DestinationCheck::refusal(destination, taken, research, 7), found + ".");
}

// A file put where the run is about to save (after the check at the start) stops the run on it.
TEST_F(RunTest, AFileThatAppearsInTheDestinationMidRunStopsTheRunAndKeepsItsBytes) {
    TempFolder destination;
    scanTree();
    saveOnlyTo(destination.path());
    // Call 1 shows the working state; call 2 is the first file's progress, once it is saved.
    gate->holdAtSyncCall(2);
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(gate->waitUntilHeld());
    const fs::path appeared = destination.path() / "Case1" / "0000-0002.dcm";
    // Shows that the run is where the test needs it: the first file is saved and the second has
    // not been begun.
    ASSERT_TRUE(fs::exists(destination.path() / "Case1" / "0000-0001.dcm"));
    ASSERT_FALSE(fs::exists(appeared));
    std::ofstream(appeared) << "saved by someone else meanwhile";
    gate->release();
    ASSERT_TRUE(waitForRunEnd());

    std::ifstream in(appeared, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                "saved by someone else meanwhile")
        << "the file that appeared keeps its bytes";
    const auto shown = alerts->shown();
    // No retry question: a name already taken stops the run at once instead of being counted as
    // one failed file.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].style, AlertStyle::critical);
    EXPECT_EQ(shown[0].message, "An unexpected error occurred.");
    EXPECT_TRUE(shown[0].informativeText.starts_with("Failed: the destination already holds " + appeared.string() +
                                                     " (not written by this run): it was left as it was"))
        << shown[0].informativeText;
    EXPECT_EQ(message(), "Upload incomplete.");
    EXPECT_EQ(filesUnder(destination.path()),
              (std::set<std::string>{"Case1/0000-0001.dcm", "Case1/0000-0002.dcm"}));
    // The six files after it are named as not written.
    EXPECT_EQ(occurrences(report(), "Not written: "), static_cast<std::size_t>(ScanTree::dicomFileCount() - 2))
        << report();
}

// When uploading and saving, a refused file is not lost to the destination: the retry that gets it
// accepted saves it too.
TEST_F(RunTest, ARetryThatAlsoSavesSavesTheRefusedFileOnceTheUploadIsAccepted) {
    FakePortal portal;
    portal.answer("POST", uploadPath, {500, "busy", {}});
    TempFolder destination;
    scanTree();
    uploadAndSaveTo(destination.path());
    alerts->answerWith(0);
    gate->holdAtSyncCall(1);
    startRun(clientOf(portal.baseUrl()));
    holdUntilRequests(portal, 1);
    portal.answer("POST", uploadPath, {200, "", {}});
    gate->release();
    ASSERT_TRUE(waitForRunEnd());

    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText, "1 files failed to upload. Would you like to retry?");
    EXPECT_EQ(shown[1].message, "Anonymization Complete");
    const auto saved = savedFiles(destination.path());
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(ScanTree::dicomFileCount()));
    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(ScanTree::dicomFileCount() + 1));
    // The refused file was the first of the run, and it keeps its number 0000-0001 although it is
    // sent last.
    ASSERT_TRUE(saved.count("Res/0000-0001.dcm"));
    EXPECT_TRUE(saved.at("Res/0000-0001.dcm") == formFields(requests.back().body).at("i_file"))
        << "the refused file, saved as the retry sent it";
}

// Exit has to end the event loop from page 6 once the run is over.
TEST_F(RunTest, ExitQuitsTheApplication) {
    TempFolder destination;
    scanTree();
    saveOnlyTo(destination.path());
    startRun(clientOf(closedPortUrl()));
    ASSERT_TRUE(waitForRunEnd());
    // The report window opened at the end of the run. It is closed first, so that Exit is pressed
    // with only the wizard left.
    sharedData().reportWindow->clickClose();

    EXPECT_TRUE(quitsBy([&] { page6().ExitButton->click(); }));
}

// Unlike Another, Reset drops the source, the destination and the typed identity too, and empties
// the report.
TEST_F(RunTest, ResetStartsAgainFromNothingButTheReasonAndStudy) {
    TempFolder destination;
    scanTree();
    saveOnlyThroughThePages(destination.path());
    ASSERT_TRUE(waitForRunEnd());
    Data& data = sharedData();
    // Set after the run, so these are values that only Reset could clear; both must still be there
    // at the end.
    data.sendReason = 3;
    data.researchStudy = 0;

    page6().ResetButton->click();
    settle();
    EXPECT_TRUE(delegate->page<Step1Controller>()->isVisible());
    EXPECT_FALSE(page6().isVisible());
    EXPECT_FALSE(page3().isVisible());
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(stripCells().empty());
    // The answers are unset and not merely empty, which is why they are tested for holding a value
    // at all.
    EXPECT_FALSE(data.fileURL);
    EXPECT_FALSE(data.destURL);
    EXPECT_FALSE(data.save);
    EXPECT_FALSE(data.wizPatientName);
    EXPECT_FALSE(data.wizSequenceNumber);
    EXPECT_TRUE(delegate->page<Step5dController>()->newPatientName->text().isEmpty());
    EXPECT_TRUE(report().empty());
    EXPECT_EQ(data.sendReason, 3);
    EXPECT_EQ(data.researchStudy, 0);
}
