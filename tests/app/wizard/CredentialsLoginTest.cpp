/*
 * Drives the login on page 5c against a fake portal and checks the request sent, the alerts shown,
 * the page reached and the values kept in Data. The fixture connects the shared Data to the
 * portal; a test then sets the portal's answer, chooses a reason, fills in the fields and
 * continues, in that order. The reason decides which secret field is used, which path is called
 * and where a successful login leads: to page 5d, or straight to a run request for a second
 * opinion. Further tests cover names that cannot be written, input made during the wait, and a
 * reply that is too slow.
 */
#include "HeldInput.h"
#include "WizardFixture.h"

#include "anonymizer/communications.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "support/FakePortal.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Expected for a bad status, a reply without an equals sign, a dropped connection and a timeout
// alike, so the user sees no difference between them.
const std::string communicationError =
    "An error occurred when trying to communicate with the server. Please try again at a later time.";

// The exact multipart body, compared byte for byte, including the CRLF line ends and the charset
// that only the username part carries. A second opinion uses the same form, with the case number
// sent in the part named "password".
std::string loginBody(const std::string& username, const std::string& password) {
    return "--AaB03xy\r\nContent-Disposition: form-data; name=\"username\"\r\nContent-Type: text/plain; "
           "charset=UTF-8\r\n\r\n" +
           username +
           "\r\n--AaB03xy\r\nContent-Disposition: form-data; name=\"password\"\r\nContent-Type: text/plain\r\n\r\n" +
           password + "\r\n--AaB03xy--\r\n";
}

// Gives the point in window coordinates, because the simulated clicks are aimed at the window and
// not at the button itself.
QPoint centreIn(const QWidget& window, const QWidget& widget) {
    return widget.mapTo(&window, widget.rect().center());
}

// The visits are out of order on purpose. Sorting by number gives Baseline, Week 4, Week 12;
// sorting by name would put Week 12 before Week 4, so the study test can tell the two apart.
ResearchStudy kneeTrial() {
    return researchStudy("Knee Trial", Visits{{"Week 12", 12}, {"Baseline", 1}, {"Week 4", 4}});
}

// Page 5c with the portal behind it, reached for the reason given.
class CredentialsLogin : public WizardTest {
protected:
    // The base class goes first, then the connection to the fake portal. The fatal assertion keeps
    // the test body from running if waiting for the start-up study list fails.
    void SetUp() override {
        WizardTest::SetUp();
        Data& data = sharedData();
        data.comm = std::make_shared<communications>(data.portal, testPortalAt(portal.baseUrl()));
        ASSERT_TRUE(waitForStartUpStudyList());
    }

    // Lets go of the connection while the portal still exists: the portal is a member of the
    // fixture and is destroyed only after TearDown.
    void TearDown() override {
        sharedData().comm.reset();
        WizardTest::TearDown();
    }

    Step5cController& credentials() { return *page<Step5cController>(); }
    Step5dController& identity() { return *page<Step5dController>(); }

    // Target send only, the reason chosen on page 5b, page 5c shown.
    void chooseReason(std::int64_t reason) {
        Data& data = sharedData();
        data.send = true;
        data.save = false;
        auto& reasons = *page<Step5bController>();
        // A study needs more than a click: the list must be in Data before the page loads it, and
        // the page must load it before an entry can be picked.
        if (reason == 1) {
            data.replaceResearchStudies({kneeTrial()}, communications::sortVisits({kneeTrial()}));
            reasons.loadStudyList();
            reasons.StudyRB->click();
            // Entry 1 of the pop-up is study 0 of the list, as the study test confirms through
            // data.researchStudy.
            reasons.studyListPopUp->setCurrentIndex(1);
            // Called directly because setting the index from code does not emit the combo box's
            // activated signal, which stands for a choice by the user.
            reasons.StudySelectAction();
        } else {
            (reason == 2 ? reasons.SecondOpinionRB : reasons.ResearchRB)->click();
        }
        navigator().show(WizardPage::Step5c);
    }

    // Reads the reason from Data to pick the secret field, so chooseReason has to come first. The
    // other secret field keeps its text, which some tests use to show that it is ignored.
    void enter(const std::string& username, const std::string& secret) {
        credentials().UsernameInput->setText(QString::fromStdString(username));
        auto* field = sharedData().sendReason == 2 ? credentials().CaseNumberInput : credentials().PasswordInput;
        field->setText(QString::fromStdString(secret));
    }

    // Keeps the order and any duplicates, so comparing with a one-element vector also proves that
    // no second alert appeared.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& alert : alerts->shown()) {
            texts.push_back(alert.message);
        }
        return texts;
    }

    FakePortal portal;
};

}  // namespace

TEST_F(CredentialsLogin, RefusedOrFailedLoginsShowTheirAlertAndStay) {
    struct Case {
        const char* name;
        std::int64_t reason;
        PortalAnswer answer;
        FakePortal::Mode mode;
        std::string alert;
    };
    // The rows for status 500 and the dropped connection carry the well-formed body "Name=12", so
    // the error can only come from the status or the lost connection. "fail" appears twice because
    // its alert depends on the reason.
    const std::vector<Case> cases{
        {"fail, research", 3, {200, "fail", {}}, FakePortal::Mode::answer, "Invalid username or password."},
        {"fail, second opinion",
         2,
         {200, "fail", {}},
         FakePortal::Mode::answer,
         "Invalid email address or case number"},
        {"none", 3, {200, "none", {}}, FakePortal::Mode::answer, "No patients are available for your credentials."},
        {"status 500", 3, {500, "Name=12", {}}, FakePortal::Mode::answer, communicationError},
        {"no equals sign", 3, {200, "Name", {}}, FakePortal::Mode::answer, communicationError},
        {"dropped connection", 3, {200, "Name=12", {}}, FakePortal::Mode::drop, communicationError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new presenter for each row, so that alerts of earlier rows do not count.
        alerts = AnsweringAlertPresenter::install();
        portal.answer("POST", "/qrvl/uploads_html.login", c.answer);
        portal.setMode(c.mode);
        chooseReason(c.reason);
        enter("user@example.org", "secret");
        // The checks follow at once, without waiting for events: the call returns only after the
        // reply or the failure has been dealt with.
        credentials().ContinueClick();
        EXPECT_EQ(alertTexts(), std::vector<std::string>{c.alert});
        EXPECT_TRUE(navigator().isShown(WizardPage::Step5c));
        EXPECT_FALSE(navigator().isShown(WizardPage::Step5d));
        // The username stays in place, so the user can correct the entry and try again.
        EXPECT_EQ(credentials().UsernameInput->text().toStdString(), "user@example.org");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor goes with the reply";
        portal.setMode(FakePortal::Mode::answer);
    }
}

// The reply is split at the equals signs: "Case 7=12=ignored" gives "Case 7" for both name and ID
// and "12" for the sequence field, and the third piece is dropped.
TEST_F(CredentialsLogin, ResearchLoginSendsTheFormAndFillsTheNewIdentityFromTheReply) {
    portal.answer("POST", "/qrvl/uploads_html.login", {200, "Case 7=12=ignored", {}});
    chooseReason(3);
    enter("ann", "pass word");
    credentials().ContinueClick();

    const auto requests = portal.requests();
    // Fatal, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /qrvl/uploads_html.login HTTP/1.1");
    EXPECT_EQ(requests[0].body, loginBody("ann", "pass word"));
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(identity().newPatientName->text().toStdString(), "Case 7");
    EXPECT_EQ(identity().newPatientID->text().toStdString(), "Case 7");
    EXPECT_EQ(identity().RepeatField->text().toStdString(), "12");
    EXPECT_FALSE(navigator().isShown(WizardPage::Step5c));
    EXPECT_TRUE(navigator().isShown(WizardPage::Step5d));
    const Data& data = sharedData();
    EXPECT_EQ(data.wizUsername, "ann");
    EXPECT_EQ(data.wizPassword, "pass word");
}

TEST_F(CredentialsLogin, SecondOpinionSendsTheCaseNumberAndHandsOverWithoutPage5d) {
    portal.answer("POST", "/qrvl/uploads_html.login", {200, "Smith=3141", {}});
    chooseReason(2);
    // Put into the field that does not count for this reason. The body must carry CASE-9 instead,
    // and Data must end up without a password.
    credentials().PasswordInput->setText(QStringLiteral("not sent"));
    enter("doc@example.org", "CASE-9");
    int handOvers = 0;
    QObject::connect(&navigator(), &WizardNavigator::secondOpinionRunRequested, [&] { ++handOvers; });
    credentials().ContinueClick();

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, loginBody("doc@example.org", "CASE-9"));
    // The run is requested exactly once, and page 5d stays hidden because name, ID and number come
    // straight from the reply.
    EXPECT_EQ(handOvers, 1);
    EXPECT_FALSE(navigator().isShown(WizardPage::Step5d));
    const Data& data = sharedData();
    EXPECT_EQ(data.wizUsername, "doc@example.org");
    EXPECT_EQ(data.wizCaseNumber, "CASE-9");
    EXPECT_FALSE(data.wizPassword.has_value());
    EXPECT_EQ(data.wizPatientName, "Smith");
    EXPECT_EQ(data.wizPatientID, "Smith");
    EXPECT_EQ(data.wizSequenceNumber, "3141");
}

// The portal's name goes out as it is, and the files could not carry it: the page says so and
// nothing is sent. A backslash would split it in two; a character nobody can see is named by its code.
TEST_F(CredentialsLogin, SecondOpinionNameTheFilesCannotCarryFromThePortalIsRefusedOnThisPage) {
    // The quoted member is the end of the expected message: a visible character in quotes, an
    // invisible or combining one as its code. The row with the zero byte passes the length 12,
    // because a string built from the bare literal would stop after "Ann".
    const struct {
        std::string reply;
        std::string quoted;
    } cases[] = {
        {"Zo\xC3\xAB=3141", "\"\xC3\xAB\""},
        {"Doe\\John=3141", "\"\\\""},
        {std::string("Ann\0Lee=3141", 12), "U+0000"},
        {"Ann\tLee=3141", "U+0009"},
        {"\xCC\x81=3141", "U+0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        portal.answer("POST", "/qrvl/uploads_html.login", {200, c.reply, {}});
        alerts = AnsweringAlertPresenter::install();
        chooseReason(2);
        enter("doc@example.org", "CASE-9");
        int handOvers = 0;
        const auto connection =
            QObject::connect(&navigator(), &WizardNavigator::secondOpinionRunRequested, [&] { ++handOvers; });
        credentials().ContinueClick();
        // The handler holds a reference to this pass's counter, so it must be disconnected before
        // the counter goes out of scope.
        QObject::disconnect(connection);

        EXPECT_EQ(handOvers, 0);
        // The refusal comes after a login the portal accepted, yet the user stays here and no run
        // is requested.
        EXPECT_TRUE(navigator().isShown(WizardPage::Step5c));
        const auto shown = alerts->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, AlertStyle::critical);
        EXPECT_EQ(shown[0].message,
                  "The New Patient Name that Orvane gave holds a character that cannot be written into the images: " +
                      c.quoted + ".");
        EXPECT_EQ(shown[0].informativeText,
                  "Only the letters A to Z and a to z, the digits 0 to 9, spaces and the punctuation marks of the "
                  "ASCII set other than the backslash can be written. Please contact Orvane.");
    }
}

TEST_F(CredentialsLogin, AnEmptyFieldSendsNothing) {
    // One row per required field: username and password for research, the case number for a second
    // opinion.
    for (const auto& [reason, username, secret] : std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {3, "", "secret"}, {3, "ann", ""}, {2, "doc@example.org", ""}}) {
        chooseReason(reason);
        enter(username, secret);
        // A filled password must not stand in for the missing case number.
        if (reason == 2) {
            credentials().PasswordInput->setText(QStringLiteral("ignored for a second opinion"));
        }
        credentials().ContinueClick();
    }
    // Checked once after the loop: requests and alerts add up over the passes, so a single one
    // from any row would still be found here.
    EXPECT_TRUE(portal.requests().empty());
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(navigator().isShown(WizardPage::Step5c));
}

// A study login goes to its own path and is answered with a JSON array of patients, not with the
// name=number text of the other reasons.
TEST_F(CredentialsLogin, StudyLoginFillsThePatientAndVisitPopUpsVisitsByNumber) {
    portal.answer("POST", "/trial/login",
                  {200,
                   R"([{"db_id": "12", "display_name": "Knee 012", "patterns": {}},)"
                   R"( {"db_id": "13", "display_name": "Knee 013", "patterns": {}}])",
                   {}});
    chooseReason(1);
    enter("crf", "pw");
    credentials().ContinueClick();

    ASSERT_EQ(portal.requests().size(), 1u);
    EXPECT_EQ(portal.requests()[0].requestLine, "POST /trial/login HTTP/1.1");
    // Collects text and item data of each entry. An entry without data reads as 0, because an
    // invalid QVariant converts to 0.
    const auto items = [](const QComboBox& list) {
        std::vector<std::pair<std::string, qlonglong>> found;
        for (int i = 0; i < list.count(); ++i) {
            found.emplace_back(list.itemText(i).toStdString(), list.itemData(i).toLongLong());
        }
        return found;
    };
    using Items = std::vector<std::pair<std::string, qlonglong>>;
    // Patients keep the order of the reply, behind the prompt entry.
    EXPECT_EQ(items(*identity().PatientList), (Items{{"--Select Patient--", 0}, {"Knee 012", 0}, {"Knee 013", 0}}));
    EXPECT_EQ(items(*identity().VisitList),
              (Items{{"--Select Visit--", 0}, {"Baseline", 1}, {"Week 4", 4}, {"Week 12", 12}}));
    EXPECT_EQ(sharedData().researchStudy, 0);
    EXPECT_TRUE(navigator().isShown(WizardPage::Step5d));

    // A second login replaces the lists.
    portal.answer("POST", "/trial/login",
                  {200, R"([{"db_id": "20", "display_name": "Knee 020", "patterns": {}}])", {}});
    navigator().show(WizardPage::Step5c);
    // The fields are not filled in again: they still hold the first login's values, without which
    // nothing would be sent.
    credentials().ContinueClick();
    EXPECT_EQ(items(*identity().PatientList), (Items{{"--Select Patient--", 0}, {"Knee 020", 0}}));
    // The prompt and three visits. Had the second login added to the list instead of replacing it,
    // there would be more.
    EXPECT_EQ(identity().VisitList->count(), 4);
}

// The user presses Return and clicks Continue again while a slow login waits, and clicks where
// page 5d's Start stands: none of it reaches the page that shows next, nor logs in again.
TEST_F(CredentialsLogin, PressesMadeWhileTheLoginWaitsStartNothing) {
    chooseReason(3);
    QWidget& window = *credentials().window();
    // Page 5d is shown briefly so that its button has its real place when the point is measured,
    // then hidden again before the login.
    navigator().show(WizardPage::Step5d);
    const QPoint startAt = centreIn(window, *identity().anonymizeButton);
    navigator().hide(WizardPage::Step5d);
    const QPoint continueAt = centreIn(window, *credentials().ContinueButton);
    int runs = 0;
    QObject::connect(&navigator(), &WizardNavigator::runRequested, [&] { ++runs; });
    const struct {
        const char* reply;
        WizardPage shown;
        std::vector<std::string> alerts;
    } cases[] = {
        {"fail", WizardPage::Step5c, {"Invalid username or password."}},
        {"Case 7=12", WizardPage::Step5d, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        alerts = AnsweringAlertPresenter::install();
        // Requests add up over the cases, so each case compares with the count taken at its start.
        const std::size_t loginsBefore = portal.requests().size();
        portal.answer("POST", "/qrvl/uploads_html.login", {200, c.reply, {}});
        // Runs between the arrival of the request and the reply, which puts the presses inside the
        // wait.
        portal.whenRequested([&](const RecordedRequest&) {
            HeldInput::pressReturn(window);
            HeldInput::click(window, continueAt);
            HeldInput::click(window, startAt);
            // A slow network: the reply comes after the presses.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        });
        navigator().hide(WizardPage::Step5d);
        navigator().show(WizardPage::Step5c);
        enter("ann", "pw");
        // Clicks the real button instead of calling ContinueClick, so the login starts the way a
        // user starts it.
        credentials().ContinueButton->click();
        // Removed before the next case, so that no later request repeats the presses.
        portal.whenRequested(nullptr);
        // The condition is never true, so events are processed for the full 300 ms and a press
        // that was merely delayed has time to do its harm.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(300));

        EXPECT_EQ(runs, 0);
        EXPECT_EQ(portal.requests().size(), loginsBefore + 1) << "one login";
        EXPECT_TRUE(navigator().isShown(c.shown));
        EXPECT_EQ(alertTexts(), c.alerts);
    }

    // The same click made while page 5d shows is taken: the run starts (on no images).
    ASSERT_TRUE(navigator().isShown(WizardPage::Step5d));
    // Also proves that the measured point hits the button; a wrong point would have let the zero
    // run counts above pass for nothing.
    HeldInput::click(window, startAt);
    EXPECT_TRUE(processEventsUntil([&] { return runs == 1; }));
    // Waits for the run to end before TearDown takes the connection away.
    EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }));
}

// A reply that trickles in passes the stall rule; the login as a whole gives up within its bound,
// and the window is the user's again.
TEST_F(CredentialsLogin, ALoginReplyThatTricklesGivesUpWithinItsBound) {
    Data& data = sharedData();
    // The other two limits are set far above the test's five seconds, so only the login limit of
    // one second can end the wait in time.
    PortalSettings settings = data.comm->settings();
    settings.totalTimeout = std::chrono::minutes(30);
    settings.stallTimeout = std::chrono::seconds(60);
    settings.loginTimeout = std::chrono::seconds(1);
    // The settings were a copy, so they take effect only through a new connection object.
    data.comm = std::make_shared<communications>(data.portal, settings);
    // Whole, the reply would take well over ten seconds.
    portal.answer("POST", "/qrvl/uploads_html.login", {200, "Case 7=12" + std::string(100, ' '), {}});
    portal.setMode(FakePortal::Mode::trickle);
    chooseReason(3);
    enter("ann", "pw");

    const auto started = std::chrono::steady_clock::now();
    credentials().ContinueClick();
    const auto waited = std::chrono::steady_clock::now() - started;

    // Five seconds leave room for a slow machine, yet stay below both the stall limit of 60
    // seconds and the time the whole reply would need.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{communicationError});
    EXPECT_TRUE(navigator().isShown(WizardPage::Step5c));
    EXPECT_FALSE(navigator().isShown(WizardPage::Step5d));
    // Timer ticks are delivered only by a running event loop, so three of them within a second
    // show that the window handles events again.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_TRUE(processEventsUntil([&] { return ticks >= 3; }, std::chrono::seconds(1))) << "the window answers";
}
