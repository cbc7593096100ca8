/*
 * Drives the wizard's pages against a fake portal and checks which patient name and ID the files
 * of a run carry, reading them back through dcmdump. The fixture swaps the shared communications
 * object for one that talks to the portal, cans the portal's answers and offers one research
 * study. A test then scans and chooses upload only, picks a reason and logs in, and ends on the
 * identity page or in the run itself. The portal keeps the requests of a whole test, so each check
 * counts the uploads before a run and looks at what was added. The run works outside the test's
 * own calls, so nothing is read until runInProgress has fallen.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/communications.h"
#include "app/Data.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "support/DcmdumpListing.h"
#include "support/FakePortal.h"
#include "support/TempFolder.h"
#include "support/UploadFormFields.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both the second opinion and the plain research road post their files here; the research study's
// go to /trial/upload instead.
constexpr const char* secondOpinionUploadPath = "/qrvl/uploads_html.auto_upload";
constexpr const char* uploadWarning =
    " during the upload process. Please confirm that all images have already been anonymized. You must not send any "
    "patient identifying information to Orvane.";

// The name and ID a file carries, as dcmdump reads them, without the padding blank.
struct WrittenIdentity {
    std::string name;
    std::string id;
    bool operator==(const WrittenIdentity&) const = default;
};

// GoogleTest prints values through this when a comparison fails; the quotes make an empty name or
// a stray blank visible.
std::ostream& operator<<(std::ostream& out, const WrittenIdentity& identity) {
    return out << '"' << identity.name << "\" / \"" << identity.id << '"';
}

// DICOM pads text to an even length, so the five characters of "Res5A" are stored with a sixth, a
// blank. Every trailing blank goes, so a value of blanks alone comes back empty.
std::string withoutPadding(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// An element that is absent or has no text leaves its member empty, so the two cases compare
// alike.
WrittenIdentity identityOf(const fs::path& file) {
    WrittenIdentity identity;
    for (const auto& element : dcmdumpListing(file)) {
        // (0010,0010) is Patient's Name. Depth 0 keeps to the dataset's top level, so the same tag
        // nested in a sequence can't overwrite it.
        if (element.depth == 0 && element.group == 0x0010 && element.element == 0x0010) {
            identity.name = withoutPadding(element.text.value_or(""));
        }
        // (0010,0020) is Patient ID, held to the top level for the same reason.
        if (element.depth == 0 && element.group == 0x0010 && element.element == 0x0020) {
            identity.id = withoutPadding(element.text.value_or(""));
        }
    }
    return identity;
}

// The identity of the file an upload carried, read back by dcmdump.
WrittenIdentity uploadedIdentity(const std::string& fileBytes) {
    const TempFolder folder;
    const fs::path file = folder.path() / "uploaded.dcm";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // dcmdump opens the file. Binary mode keeps newline bytes as they came.
    std::ofstream(file, std::ios::binary) << fileBytes;
    return identityOf(file);
}

// The files uploaded to the path, each as its form's fields.
std::vector<std::map<std::string, std::string>> uploadsTo(const FakePortal& portal, const std::string& path) {
    std::vector<std::map<std::string, std::string>> forms;
    for (const auto& request : portal.requests()) {
        // The whole request line must match, so logins and posts to other paths are left out. The
        // forms keep the order in which the portal lists its requests.
        if (request.requestLine == "POST " + path + " HTTP/1.1") {
            forms.push_back(formFields(request.body));
        }
    }
    return forms;
}

// A study whose name asks for the subject, the visit and the repeat number.
ResearchStudy repeatStudy() {
    ResearchStudy study = researchStudy("Ankle Trial", Visits{{"Visit 1", 1}, {"Visit 2", 2}}, true);
    // With the subject "0101" from the login's answer, visit 1 and repeat 0, this gives
    // "A-0101-V1R0".
    study.newNamePattern = "A-%subj%-V%visit%R%repeat%";
    study.newIdPattern = "A%subj%";
    return study;
}

}  // namespace

// One patient (ScanTree's other source) uploaded to a fake portal through the wizard's pages.
class UploadIdentity : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // The start-up list has to be in before the communications object and the studies are
        // replaced below, so that it can't arrive on top of the test's own.
        ASSERT_TRUE(waitForStartUpStudyList());
        Data& data = sharedData();
        // Holds a share of the original object, which keeps it alive until TearDown puts it back.
        keptComm = data.comm;
        data.comm =
            std::make_shared<communications>(data.portal, testPortalAt(portal.baseUrl()), data.step6ViewController);
        portal.answer("POST", secondOpinionUploadPath, {200, "", {}});
        portal.answer("POST", "/trial/upload", {200, "", {}});
        // One subject: its db_id comes back as the upload form's i_patient_id, and its %subj%
        // value fills the study's name pattern.
        portal.answer(
            "POST", "/trial/login",
            {200, R"([{"db_id": "77", "display_name": "Subject 0101", "patterns": {"%subj%": "0101"}}])", {}});
        data.replaceResearchStudies({repeatStudy()}, communications::sortVisits({repeatStudy()}));
        // Fills the page's list from the studies just replaced, so this has to come after them.
        page<Step5bController>()->loadStudyList();
    }

    void TearDown() override {
        // A run still going would be using the shared state, so it gets up to 30 seconds before
        // the object is swapped. EXPECT rather than ASSERT lets the restoring below happen even on
        // a timeout.
        EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
        sharedData().comm = keptComm;
        WizardTest::TearDown();
    }

    Step5bController& reasons() { return *page<Step5bController>(); }
    Step5cController& credentials() { return *page<Step5cController>(); }
    Step5dController& identity() { return *page<Step5dController>(); }

    // The source scanned from page 1 and uploaded only: page 5b.
    void scanAndUpload() {
        navigator().hide(WizardPage::Step1);
        chooseFolder(ScanTree::otherRoot());
        ASSERT_TRUE(waitForScan());
        settle();
        page<Step4Controller>()->SendOnlyButton->click();
        ASSERT_TRUE(reasons().isVisible());
    }

    // The reason's button (and for a research study its one study), then page 5c's login.
    void logInFor(QRadioButton* Step5bController::*reason, const std::string& secret) {
        (reasons().*reason)->click();
        // The study sits at index 1 of the list. Qt doesn't treat an index set from code as the
        // user's activation, so the select action is called directly.
        if (reason == &Step5bController::StudyRB) {
            reasons().studyListPopUp->setCurrentIndex(1);
            reasons().StudySelectAction();
        }
        reasons().ContinueClick();
        ASSERT_TRUE(credentials().isVisible());
        credentials().UsernameInput->setText(QStringLiteral("user@example.org"));
        // A second opinion logs in with a case number, the other two reasons with a password.
        auto* field =
            reason == &Step5bController::SecondOpinionRB ? credentials().CaseNumberInput : credentials().PasswordInput;
        field->setText(QString::fromStdString(secret));
        credentials().ContinueClick();
    }

    // Call it after the click that starts the run: with runInProgress still false the wait would
    // end at once. The result is taken before settling, so a timeout is still reported.
    bool waitForRunEnd() {
        const bool ended =
            processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30));
        settle();
        return ended;
    }

    // Patient and visit 1 chosen on page 5d, then Start; the name the study's upload carried.
    std::string uploadToTheStudy() {
        identity().PatientList->setCurrentIndex(1);
        identity().VisitList->setCurrentIndex(1);
        // Earlier roads of the same test may have uploaded to the study already.
        const auto before = uploadsTo(portal, "/trial/upload").size();
        identity().anonymizeButton->click();
        EXPECT_TRUE(waitForRunEnd());
        const auto uploads = uploadsTo(portal, "/trial/upload");
        // The patient has two files, so a run adds two uploads. ASSERT can't be used in a function
        // that returns a value, hence the recorded failure and the early return, which also keeps
        // back() off an empty list.
        if (uploads.size() != before + 2) {
            ADD_FAILURE() << "uploads: " << uploads.size() - before;
            return {};
        }
        EXPECT_EQ(uploads.back().at("i_patient_id"), "77");
        EXPECT_EQ(uploads.back().at("i_visit_ind"), "1");
        return uploadedIdentity(uploads.back().at("i_file")).name;
    }

    FakePortal portal;
    std::shared_ptr<communications> keptComm;
};

// Mended: the login's proposal of the road before (a second opinion's "SO=15", a research
// login's "RS=4") stayed in the field, and the study's files went out as repeat 15 or 4.
TEST_F(UploadIdentity, AResearchStudyStartsItsRepeatNumberAtZeroAfterAnotherRoad) {
    const struct {
        const char* road;
        QRadioButton* Step5bController::*reason;
        std::string proposal;
    } roads[] = {{"second opinion", &Step5bController::SecondOpinionRB, "SO=15"},
                 {"research", &Step5bController::ResearchRB, "RS=4"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        scanAndUpload();
        portal.answer("POST", "/qrvl/uploads_html.login", {200, road.proposal, {}});
        const auto before = uploadsTo(portal, secondOpinionUploadPath).size();
        logInFor(road.reason, "secret");
        // Only the research road stops at the identity page; a second opinion's run starts
        // straight from the login.
        if (road.reason == &Step5bController::ResearchRB) {
            ASSERT_TRUE(identity().isVisible());
            identity().anonymizeButton->click();
        }
        ASSERT_TRUE(waitForRunEnd());
        ASSERT_TRUE(page<Step6Controller>()->isVisible());
        ASSERT_EQ(uploadsTo(portal, secondOpinionUploadPath).size(), before + 2);

        page<Step6Controller>()->AnotherAction();
        scanAndUpload();
        logInFor(&Step5bController::StudyRB, "pw");
        ASSERT_TRUE(identity().isVisible());
        EXPECT_EQ(identity().RepeatField->text().toStdString(), "0");
        EXPECT_EQ(uploadToTheStudy(), "A-0101-V1R0");
        page<Step6Controller>()->AnotherAction();
    }
}

TEST_F(UploadIdentity, TheRepeatNumberTypedForTheStudyStaysWithinTheRoadAndGoesWithTheNext) {
    scanAndUpload();
    logInFor(&Step5bController::StudyRB, "pw");
    ASSERT_TRUE(identity().isVisible());
    // Selects the "0" already there so that the typed 2 replaces it instead of joining it. Key
    // clicks count as the user's edit in Qt, which setText does not.
    identity().RepeatField->selectAll();
    QTest::keyClicks(identity().RepeatField, QStringLiteral("2"));

    // Back to the credentials and in again: the user's entry stays.
    identity().BackClick();
    credentials().ContinueClick();
    ASSERT_TRUE(identity().isVisible());
    EXPECT_EQ(identity().RepeatField->text().toStdString(), "2");
    EXPECT_EQ(uploadToTheStudy(), "A-0101-V1R2");

    // The next images are a first submission again.
    page<Step6Controller>()->AnotherAction();
    scanAndUpload();
    logInFor(&Step5bController::StudyRB, "pw");
    ASSERT_TRUE(identity().isVisible());
    EXPECT_EQ(identity().RepeatField->text().toStdString(), "0");
}

// Mended: with timepoints on, the question said an empty name would not be replaced while every
// file carried its timepoint letter; and blanks alone were a name to the page (no question) but
// none to the run with timepoints, and a blank value without them.
TEST_F(UploadIdentity, ResearchQuestionSaysWhatTheFilesWrittenAndUploadedCarry) {
    const std::string kept =
        std::string("You have not specified a new patient name and/or ID, and therefore, these will not be replaced") +
        uploadWarning;
    const std::string nameLetter =
        std::string(
            "You have not specified a new patient name, and therefore, each study's new name will be its "
            "timepoint letter alone") +
        uploadWarning;
    const std::string source = "ZED^ZOEY";
    const std::string sourceID = "P003";
    // The start number is appended to a given name and a given ID, then the timepoint letter to
    // the name: "Res", "R" and "5" with timepoints give "Res5A" and "R5". An empty name or ID
    // takes no number: the name becomes "A" with timepoints and stays the source's without, and
    // the ID stays the source's. The form's ID is then empty, so the source's ID isn't sent there.
    const struct {
        const char* newName;
        const char* newID;
        const char* start;
        bool timepoints;
        std::string question;  // empty: none asked
        WrittenIdentity written;
        std::string formID;  // i_patient_id
    } cases[] = {
        {"", "R", "", false, kept, {source, "R"}, "R"},
        {"", "R", "5", false, kept, {source, "R5"}, "R5"},
        {"", "R", "", true, nameLetter, {"A", "R"}, "R"},
        {"", "R", "5", true, nameLetter, {"A", "R5"}, "R5"},
        {"Res", "", "", false, kept, {"Res", sourceID}, ""},
        {"Res", "", "5", true, kept, {"Res5A", sourceID}, ""},
        {"",
         "",
         "",
         true,
         "You have not specified a new patient name or ID, and therefore, each study's new name will be its timepoint "
         "letter alone, and the patient ID will not be replaced" +
             std::string(uploadWarning),
         {"A", sourceID},
         ""},
        {"", "", "5", false, kept, {source, sourceID}, ""},
        {"Res", "R", "5", true, "", {"Res5A", "R5"}, "R5"},
        // Blanks alone are no name or ID, to the page and to the run alike.
        {" ", "R", "", true, nameLetter, {"A", "R"}, "R"},
        {"  ", "R", "5", false, kept, {source, "R5"}, "R5"},
        {"Res", " ", "", false, kept, {"Res", sourceID}, ""},
        {"Res", "   ", "5", true, kept, {"Res5A", sourceID}, ""},
    };
    scanAndUpload();
    Data& data = sharedData();
    // The run is to save as well as upload, although the pages were left through upload only. The
    // credentials are set directly because this test skips the login page.
    data.save = true;
    data.wizUsername = "user";
    data.wizPassword = "secret";
    reasons().ResearchRB->click();
    WizardState::updateAnonymizeButtonTitle();
    navigator().hide(WizardPage::Step5b);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.newName + "\", ID \"" + c.newID + "\", start \"" + c.start +
                     "\", timepoints " + (c.timepoints ? "on" : "off"));
        // A new folder for each case, so the files found below are this case's alone. It is
        // removed at the end of the pass, by which time the run must have ended.
        TempFolder destination;
        data.destURL = destination.path();
        data.setTimepoints = c.timepoints;
        navigator().hide(WizardPage::Step6);
        navigator().show(WizardPage::Step5d);
        identity().newPatientName->setText(QString::fromUtf8(c.newName));
        identity().newPatientID->setText(QString::fromUtf8(c.newID));
        identity().RepeatField->setText(QString::fromUtf8(c.start));
        // A new presenter for each case, so that shown[0] is the first alert of this run and not
        // of an earlier one.
        alerts = AnsweringAlertPresenter::install();
        const auto before = uploadsTo(portal, secondOpinionUploadPath).size();
        identity().anonymizeButton->click();
        ASSERT_TRUE(waitForRunEnd());

        const auto shown = alerts->shown();
        ASSERT_FALSE(shown.empty());
        // With both name and ID given, the first alert must be something other than the question.
        if (c.question.empty()) {
            EXPECT_NE(shown[0].message, "Please confirm");
        } else {
            EXPECT_EQ(shown[0].message, "Please confirm");
            EXPECT_EQ(shown[0].informativeText, c.question);
        }
        EXPECT_EQ(shown.back().message, "Anonymization Complete");

        std::vector<fs::path> saved;
        for (const auto& entry : fs::recursive_directory_iterator(destination.path())) {
            if (entry.is_regular_file() && entry.path().extension() == ".dcm") {
                saved.push_back(entry.path());
            }
        }
        const auto uploads = uploadsTo(portal, secondOpinionUploadPath);
        // Both counts are fatal checks: the loops below would pass without comparing anything if
        // no file had been saved or uploaded.
        ASSERT_EQ(saved.size(), 2u);
        ASSERT_EQ(uploads.size(), before + 2);
        for (const auto& file : saved) {
            EXPECT_EQ(identityOf(file), c.written) << file;
        }
        // Starts at this case's own uploads: after two cases of two files each, the third looks at
        // indexes 4 and 5.
        for (std::size_t i = before; i < uploads.size(); ++i) {
            EXPECT_EQ(uploadedIdentity(uploads[i].at("i_file")), c.written);
            EXPECT_EQ(uploads[i].at("i_patient_id"), c.formID);
        }
    }
}
