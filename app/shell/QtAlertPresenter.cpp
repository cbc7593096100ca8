#include "app/shell/QtAlertPresenter.h"

#include "app/shell/HeldKeys.h"
#include "app/shell/StaleInput.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <vector>

namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::critical:
            return QMessageBox::Critical;
        case AlertStyle::informational:
            return QMessageBox::Information;
        case AlertStyle::warning:
            return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

// A question's first button commits (it lets names out, or sends files): it stays dead for the
// reading pause, and Return then presses nothing, not even the button that has the focus meanwhile.
void holdTheAnswer(QMessageBox& box, const std::vector<QPushButton*>& buttons) {
    const auto pause = StaleInput::readingPause();
    if (buttons.size() < 2 || pause.count() <= 0) {
        return;
    }
    QPushButton* first = buttons.front();
    first->setEnabled(false);
    for (auto* button : buttons) {
        button->setAutoDefault(false);
    }
    // The focus the dead button gave away goes back to it, unless the user has moved it since.
    const QPointer<QWidget> gaveTo = box.focusWidget();
    QTimer::singleShot(pause, &box, [&box, first, buttons, gaveTo] {
        for (auto* button : buttons) {
            button->setAutoDefault(true);
        }
        first->setEnabled(true);
        if (box.focusWidget() == gaveTo) {
            first->setFocus(Qt::OtherFocusReason);
        }
    });
}

}  // namespace

std::size_t QtAlertPresenter::present(const Alert& alert) {
    // An alert is answered only by a press made while it shows, and never by a held key.
    HeldKeys::watch();
    StaleInput::discard();
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(iconFor(alert.style));
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    box.setTextFormat(Qt::PlainText);

    // One role for all keeps the buttons in the order given on every layout.
    std::vector<QPushButton*> buttons;
    for (const auto& title : alertButtons(alert)) {
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    }
    box.setDefaultButton(buttons.front());
    for (auto* button : buttons) {
        if (button->text() == QStringLiteral("Cancel")) {
            box.setEscapeButton(button);
        }
    }
    if (buttons.size() == 1) {
        box.setEscapeButton(buttons.front());
    }
    box.setWindowModality(Qt::ApplicationModal);
    holdTheAnswer(box, buttons);

    // The alert waits for an answer, even under the busy cursor of a caller that waits itself
    // (a login).
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    box.show();
    // Presses made while it was being built were aimed at what showed before it.
    StaleInput::discard();
    box.exec();
    QGuiApplication::restoreOverrideCursor();

    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return i;
        }
    }
    // Closed some other way: the last button, the one that commits to nothing.
    return buttons.size() - 1;
}
