#include "HeldInput.h"
#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/communications.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/shell/QtAlertPresenter.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "support/FakePortal.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char* loginPath = "/qrvl/uploads_html.login";
constexpr const char* uploadPath = "/qrvl/uploads_html.auto_upload";

QMessageBox* openAlert() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Runs once an alert shows with every button live, from whichever event loop runs then.
void whenAnswerable(std::function<void(QMessageBox&)> look) {
    auto* poll = new QTimer(qApp);  // owned by the application until the alert is answerable
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look = std::move(look)] {
        QMessageBox* box = openAlert();
        if (!box || !box->isVisible()) {
            return;
        }
        for (auto* button : box->buttons()) {
            if (!button->isEnabled()) {
                return;
            }
        }
        poll->stop();
        poll->deleteLater();
        look(*box);
    });
    poll->start(10);
}

// The research road with real alerts and real key events on the main window: the portal's
// login proposes no new name or ID ("=3"), so Start asks whether names may go out.
class DeliberatePress : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        Data& data = sharedData();
        data.comm = std::make_shared<communications>(data.portal, testPortalAt(portal.baseUrl()));
        ASSERT_TRUE(waitForStartUpStudyList());
        chooseFolder(ScanTree::root());
        ASSERT_TRUE(waitForScan());
        settle();
        data.send = true;
        data.save = false;
        page<Step5bController>()->ResearchRB->click();
        portal.answer("POST", uploadPath, {200, "", {}});
        QObject::connect(&navigator(), &WizardNavigator::runRequested, [this] { ++runs; });
        setAlertPresenter(std::make_shared<QtAlertPresenter>());
    }

    void TearDown() override {
        EXPECT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, 30s));
        setAlertPresenter(alerts);
        sharedData().comm.reset();
        WizardTest::TearDown();
    }

    QWidget& window() { return *page<Step5cController>()->window(); }

    // Page 5c, filled in, with the portal answering the login with `reply`.
    void credentialsPage(const std::string& reply) {
        portal.answer("POST", loginPath, {200, reply, {}});
        navigator().hide(WizardPage::Step5d);
        navigator().show(WizardPage::Step5c);
        auto& credentials = *page<Step5cController>();
        credentials.UsernameInput->setText(QStringLiteral("ann"));
        credentials.PasswordInput->setText(QStringLiteral("pw"));
        credentials.UsernameInput->setFocus();
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : portal.requests()) {
            count += request.requestLine.find(" " + path + " ") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The first key now, the rest played `every` apart while it is handled (it may open an
    // alert and wait there); `whenPlayed` runs after the last. Returns once all is played.
    void press(std::vector<HeldInput::Key> keys, std::chrono::milliseconds every,
               std::function<void()> whenPlayed = nullptr) {
        bool played = false;
        const HeldInput::Key first = keys.front();
        keys.erase(keys.begin());
        HeldInput::play(window(), keys, every, [&] {
            if (whenPlayed) {
                whenPlayed();
            }
            played = true;
        });
        HeldInput::send(window(), first);
        ASSERT_TRUE(processEventsUntil([&] { return played; }, 20s));
    }

    FakePortal portal;
    int runs = 0;
    std::uint64_t clock = 10'000'000;
};

}  // namespace

// Return pressed again 5 to 400 ms after the press that asked the question, or held: the question
// lets names out, so it takes no press in its first moments, and no repeat at all. Only a press
// made while it shows and is live answers it.
TEST_F(DeliberatePress, ReturnPressedTwiceOrHeldOnStartSendsNothingUntilAPressMadeWhileTheQuestionShows) {
    const ReadingPause pause(700ms);
    credentialsPage("=3");
    page<Step5cController>()->ContinueButton->click();
    ASSERT_TRUE(navigator().isShown(WizardPage::Step5d));
    ASSERT_TRUE(page<Step5dController>()->newPatientName->text().isEmpty());
    // Page 5d's own pause, which a press made as it appears meets, is not what this is about.
    processEventsUntil([] { return false; }, 800ms);

    struct Case {
        const char* name;
        std::uint64_t secondPressAfter;  // 0: held instead
    };
    for (const Case c : {Case{"again after 5 ms", 5}, Case{"again after 30 ms", 30}, Case{"again after 150 ms", 150},
                         Case{"again after 400 ms", 400}, Case{"held 1.5 s", 0}}) {
        SCOPED_TRACE(c.name);
        clock += 100'000;
        std::vector<HeldInput::Key> keys;
        std::chrono::milliseconds every = 20ms;
        if (c.secondPressAfter > 0) {
            const std::uint64_t half = std::max<std::uint64_t>(c.secondPressAfter / 2, 2);
            keys = {{QEvent::KeyPress, clock},
                    {QEvent::KeyRelease, clock + half},
                    {QEvent::KeyPress, clock + c.secondPressAfter},
                    {QEvent::KeyRelease, clock + c.secondPressAfter + half}};
            every = std::chrono::milliseconds(half);
        } else {
            keys = HeldInput::held(clock, 1500);
        }
        bool stillAsking = false;
        press(keys, every, [&] {
            whenAnswerable([&](QMessageBox& box) {
                stillAsking = box.text() == "Please confirm";
                HeldInput::send(window(), {QEvent::KeyPress, clock + 5000, false, Qt::Key_Escape});
                HeldInput::send(window(), {QEvent::KeyRelease, clock + 5050, false, Qt::Key_Escape});
            });
        });
        ASSERT_TRUE(processEventsUntil([] { return openAlert() == nullptr; }));
        EXPECT_TRUE(stillAsking) << "the question was answered before it was live";
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(requestsTo(uploadPath), 0u);
        EXPECT_TRUE(navigator().isShown(WizardPage::Step5d));
    }

    // A press made while the question shows and is live answers it: the files go.
    clock += 100'000;
    whenAnswerable([&](QMessageBox&) {
        for (const auto& key : HeldInput::tap(clock + 2000)) {
            HeldInput::send(window(), key);
        }
    });
    press(HeldInput::tap(clock), 20ms);
    ASSERT_TRUE(processEventsUntil([&] { return runs == 1; }));
    // "Anonymization Complete", closed by a press of its own.
    whenAnswerable([&](QMessageBox&) {
        for (const auto& key : HeldInput::tap(clock + 60'000)) {
            HeldInput::send(window(), key);
        }
    });
    ASSERT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, 30s));
    EXPECT_EQ(requestsTo(uploadPath), static_cast<std::size_t>(ScanTree::dicomFileCount()));
}

// Return on page 5c's Continue kept down past the login, whether the portal answers at once or
// later: its repeats press nothing on page 5d (even without a reading pause) and close no alert
// of a refused login; one login is sent. Pressed twice instead, the second press lands on page
// 5d in its first moments, and starts nothing either.
TEST_F(DeliberatePress, ReturnHeldOrPressedTwiceOnPage5cSendsOneLoginAndStartsNothing) {
    struct Case {
        const char* name;
        const char* reply;
        std::chrono::milliseconds replyAfter;
        std::chrono::milliseconds readingPause;
        bool held;
        WizardPage shown;
    };
    const Case cases[] = {
        {"held, accepted at once", "=3", 0ms, 0ms, true, WizardPage::Step5d},
        {"held, accepted after 0.5 s", "=3", 500ms, 0ms, true, WizardPage::Step5d},
        {"held, refused", "fail", 0ms, 0ms, true, WizardPage::Step5c},
        {"again after 150 ms, accepted at once", "=3", 0ms, 2000ms, false, WizardPage::Step5d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadingPause pause(c.readingPause);
        credentialsPage(c.reply);
        portal.whenRequested([&](const RecordedRequest&) { std::this_thread::sleep_for(c.replyAfter); });
        const std::size_t loginsBefore = requestsTo(loginPath);
        clock += 100'000;
        bool refusalStillOpen = false;
        const bool refused = c.shown == WizardPage::Step5c;
        auto keys = c.held ? HeldInput::held(clock, 2000) : HeldInput::tap(clock);
        if (!c.held) {
            const auto again = HeldInput::tap(clock + 150);
            keys.insert(keys.end(), again.begin(), again.end());
        }
        press(keys, c.held ? 20ms : 50ms, [&] {
            refusalStillOpen = openAlert() != nullptr;
            if (refused) {
                for (const auto& key : HeldInput::tap(clock + 5000)) {
                    HeldInput::send(window(), key);
                }
            }
        });
        portal.whenRequested(nullptr);
        ASSERT_TRUE(processEventsUntil([] { return openAlert() == nullptr; }));

        EXPECT_EQ(requestsTo(loginPath), loginsBefore + 1) << "one login";
        EXPECT_EQ(refusalStillOpen, refused);
        EXPECT_TRUE(navigator().isShown(c.shown));
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(requestsTo(uploadPath), 0u);
    }
}

// The second of two quick presses lands on what the first one showed: page 5d with its name
// selected in the first field, the options with the focus on their first box. It changes
// neither. A Space held on the options button opens them once and leaves the button up.
TEST_F(DeliberatePress, APressMeantForWhatShowedBeforeChangesNothingOnWhatShowsNow) {
    const ReadingPause pause(700ms);
    auto& last = *page<Step5dController>();
    credentialsPage("=3");
    navigator().hide(WizardPage::Step5c);
    last.newPatientName->setText(QStringLiteral("CASE"));
    navigator().show(WizardPage::Step5d);
    ASSERT_EQ(QApplication::focusWidget(), last.newPatientName);
    ASSERT_EQ(last.newPatientName->selectedText(), QStringLiteral("CASE"));
    clock += 100'000;
    for (const auto& key : HeldInput::tap(clock, Qt::Key_Space)) {
        HeldInput::send(window(), key);
    }
    EXPECT_EQ(last.newPatientName->text(), QStringLiteral("CASE"));
    processEventsUntil([] { return false; }, 800ms);

    OutputOptionsWindowController& options = *sharedData().optionsWindow;
    const auto boxes = options.findChildren<QAbstractButton*>();
    const auto states = [&] {
        std::vector<bool> checked;
        for (const auto* box : boxes) {
            checked.push_back(box->isChecked());
        }
        return checked;
    };
    const auto before = states();
    int opened = 0;
    const auto counting = QObject::connect(last.outputOptionsButton, &QPushButton::clicked, [&] { ++opened; });
    struct Case {
        const char* name;
        std::vector<HeldInput::Key> keys;
    };
    clock += 100'000;
    auto twice = HeldInput::tap(clock, Qt::Key_Space);
    for (const auto& key : HeldInput::tap(clock + 150, Qt::Key_Space)) {
        twice.push_back(key);
    }
    for (const Case& c : {Case{"again after 150 ms", twice},
                          Case{"held 1.5 s", HeldInput::held(clock + 10'000, 1500, true, Qt::Key_Space)}}) {
        SCOPED_TRACE(c.name);
        opened = 0;
        last.outputOptionsButton->setFocus();
        press(c.keys, 50ms);
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(options.isVisible());
        EXPECT_EQ(states(), before) << "an option changed";
        EXPECT_FALSE(last.outputOptionsButton->isDown());
        options.clickClose();
        ASSERT_TRUE(processEventsUntil([&] { return !options.isVisible(); }));
        window().activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == window().windowHandle(); }));
    }
    QObject::disconnect(counting);
}
