#include "app/shell/QtAlertPresenter.h"

#include "app/shell/StaleInput.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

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

}  // namespace

std::size_t QtAlertPresenter::present(const Alert& alert) {
    // An alert is answered only by a press made while it shows.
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

    // The alert waits for an answer, even under the busy cursor of a caller that waits itself
    // (a login).
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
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
