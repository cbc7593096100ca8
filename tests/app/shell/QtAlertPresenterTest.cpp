#include "AppTestEnvironment.h"
#include "HeldInput.h"

#include "app/shell/HeldKeys.h"
#include "app/shell/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs once the alert shows. Work queued before it opened runs before it shows: the alert first
// takes what waits for the window.
void whenShown(std::function<void()> look) {
    QTimer::singleShot(10, std::move(look));
}

struct ShownBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
    std::vector<QString> buttonsLeftToRight;
    QString defaultButton;
};

// Presents the alert, reads the box while it is open, then clicks the button
// with the given title.
std::size_t presentAndClick(const Alert& alert, const QString& title, ShownBox& seen) {
    whenShown([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.icon = box->icon();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        auto buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(),
                  [](auto* a, auto* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        for (auto* button : buttons) {
            seen.buttonsLeftToRight.push_back(button->text());
        }
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (auto* button : buttons) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        box->reject();
    });
    QtAlertPresenter presenter;
    return presenter.present(alert);
}

TEST(QtAlertPresenter, ShowsTheStyleTextsAndButtonsInOrderAndReturnsTheOneClicked) {
    testApplication();
    struct Case {
        AlertStyle style;
        QMessageBox::Icon icon;
        std::vector<std::string> buttons;
        QString click;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {AlertStyle::critical, QMessageBox::Critical, {}, "OK", 0},
        {AlertStyle::informational, QMessageBox::Information, {"Yes", "No"}, "No", 1},
        {AlertStyle::warning, QMessageBox::Warning, {"OK", "Cancel"}, "OK", 0},
        {AlertStyle::warning, QMessageBox::Warning, {"Yes", "Maybe", "Cancel"}, "Maybe", 1},
    };
    for (const auto& c : cases) {
        ShownBox seen;
        const auto chosen = presentAndClick({c.style, "Message", "More", c.buttons}, c.click, seen);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, "Message");
        EXPECT_EQ(seen.informativeText, "More");
        std::vector<QString> expectedButtons;
        for (const auto& title : alertButtons({c.style, "", "", c.buttons})) {
            expectedButtons.push_back(QString::fromStdString(title));
        }
        EXPECT_EQ(seen.buttonsLeftToRight, expectedButtons);
        EXPECT_EQ(seen.defaultButton, expectedButtons.front());
    }
}

TEST(QtAlertPresenter, EscapeOnAConfirmationChoosesCancel) {
    testApplication();
    whenShown([] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->escapeButton(), nullptr);
        box->escapeButton()->click();
    });
    QtAlertPresenter presenter;
    EXPECT_EQ(presenter.present({AlertStyle::warning, "Please confirm", "", {"OK", "Cancel"}}), 1U);
}

// Return pressed while the window could not take it (a login it waited for) is aimed at what
// showed then, not at the alert that opens next.
TEST(QtAlertPresenter, APressMadeBeforeTheAlertOpenedDoesNotAnswerIt) {
    testApplication();
    QWidget window;
    window.show();
    HeldInput::pressReturn(window);
    bool openWhenLooked = false;
    whenShown([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        openWhenLooked = box != nullptr;
        if (box) {
            box->buttons().front()->click();
        }
    });
    QtAlertPresenter presenter;
    presenter.present({AlertStyle::critical, "Invalid username or password.", "", {}});
    EXPECT_TRUE(openWhenLooked) << "the earlier Return closed the alert";
}

// A key held down when the alert opens (the press that opened it) repeats while it shows. X11
// hands each repeat in as a release and a press at the same time and Qt flags only some. None
// answers the alert, nor does the key coming up: a press made after that does, also when the
// key's release went to the window the alert blocks.
TEST(QtAlertPresenter, AKeyHeldWhenTheAlertOpensAnswersItOnlyOnceLetUpAndPressedAgain) {
    testApplication();
    HeldKeys::watch();
    QWidget window;
    window.show();
    struct Case {
        const char* name;
        bool flagged;
        // Only the press came: its release went to the window behind, which the alert blocks.
        bool pressAlone;
        int key;
    };
    const Case cases[] = {
        {"Return, repeats as X11 pairs", false, false, Qt::Key_Return},
        {"Return, repeats flagged", true, false, Qt::Key_Return},
        {"Space on the focused button", false, false, Qt::Key_Space},
        {"Return, its release unseen", false, true, Qt::Key_Return},
    };
    std::uint64_t at = 1'000'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        at += 100'000;
        auto keys = HeldInput::held(at, 2000, c.flagged, c.key);
        if (c.pressAlone) {
            keys.resize(1);
        }
        // The press happened on the window before the alert.
        HeldInput::send(window, keys.front());
        keys.erase(keys.begin());
        bool openAfterTheHold = false;
        bool openAfterThePress = false;
        bool done = false;
        HeldInput::play(window, keys, std::chrono::milliseconds(2), [&] {
            openAfterTheHold = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            HeldInput::play(window, HeldInput::tap(at + 3000, c.key), std::chrono::milliseconds(2), [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    openAfterThePress = true;
                    box->reject();
                }
                done = true;
            });
        });
        QtAlertPresenter presenter;
        EXPECT_EQ(presenter.present({AlertStyle::critical, "Invalid username or password.", "", {}}), 0U);
        EXPECT_TRUE(openAfterTheHold) << "a repeat or the release answered the alert";
        EXPECT_TRUE(processEventsUntil([&] { return done; }));
        EXPECT_FALSE(openAfterThePress) << "a press made after the key came up did not answer it";
    }
}

// A question whose first button lets names out or sends files: a press made as it appears,
// meant for what showed before, does not answer it; the first button is dead meanwhile, Cancel
// is not; once the pause is over a press answers it.
TEST(QtAlertPresenter, AQuestionTakesNoAnswerDuringItsReadingPause) {
    testApplication();
    const ReadingPause pause(std::chrono::milliseconds(300));
    QWidget window;
    window.show();
    bool firstDead = false;
    bool cancelLive = false;
    bool openAfterEarlyPresses = false;
    whenShown([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QAbstractButton* first = box->buttons().front()->text() == "Send" ? box->buttons().front()
                                                                          : box->buttons().back();
        firstDead = !first->isEnabled();
        cancelLive = box->escapeButton() && box->escapeButton()->isEnabled();
        for (const auto& key : HeldInput::tap(5'000'000)) {
            HeldInput::send(window, key);
        }
        first->click();
        openAfterEarlyPresses = QApplication::activeModalWidget() == box;
        ASSERT_TRUE(processEventsUntil([&] { return first->isEnabled(); }));
        for (const auto& key : HeldInput::tap(5'001'000)) {
            HeldInput::send(window, key);
        }
    });
    QtAlertPresenter presenter;
    EXPECT_EQ(presenter.present({AlertStyle::warning, "Please confirm", "", {"Send", "Cancel"}}), 0U);
    EXPECT_TRUE(firstDead);
    EXPECT_TRUE(cancelLive);
    EXPECT_TRUE(openAfterEarlyPresses) << "a press made as the question appeared answered it";
}

}  // namespace

TEST(QtAlertPresenter, AnAlertShownUnderTheBusyCursorShowsTheArrowAndGivesTheBusyCursorBack) {
    testApplication();
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    std::optional<Qt::CursorShape> whileShown;
    whenShown([&] {
        if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            whileShown = cursor->shape();
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->buttons().front()->click();
        }
    });
    QtAlertPresenter presenter;
    presenter.present(Alert{AlertStyle::critical, "Invalid username or password.", "", {}});
    EXPECT_EQ(whileShown, Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
