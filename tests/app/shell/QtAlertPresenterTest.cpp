#include "AppTestEnvironment.h"
#include "HeldInput.h"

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
