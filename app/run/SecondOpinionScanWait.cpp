/*
 * Keeps page 5c's Continue button disabled while a scan runs and a second-opinion upload is
 * chosen. Scan signals and the page's show and hide events all lead to refresh, which works out
 * the state afresh and calls hold or release; both may be called repeatedly.
 */
#include "app/run/SecondOpinionScanWait.h"

#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QEvent>
#include <QPushButton>

SecondOpinionScanWait::SecondOpinionScanWait(WizardNavigator& navigator) : navigator_(navigator) {
    // The scan enables page 5d's start button only when it has ended.
    connect(&navigator, &WizardNavigator::scanStatusChanged, this, [this](const QString&, const QString&, bool ended) {
        scanning_ = !ended;
        refresh();
    });
    if (auto* page = navigator.widget(WizardPage::Step5c)) {
        page->installEventFilter(this);
    }
}

bool SecondOpinionScanWait::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        refresh();
    }
    // The event is only observed: the base class returns false, so the page still receives it.
    return QObject::eventFilter(watched, event);
}

void SecondOpinionScanWait::refresh() {
    const Data& data = sharedData();
    auto* page = navigator_.widget(WizardPage::Step5c);
    // The page's Continue, by its form name: pages are reached through the navigator only.
    auto* button = page ? page->findChild<QPushButton*>(QStringLiteral("ContinueButton")) : nullptr;
    const bool secondOpinion = data.send && data.sendReason == 2;
    if (button && scanning_ && secondOpinion && navigator_.isShown(WizardPage::Step5c)) {
        hold(*button);
    } else {
        release();
    }
}

void SecondOpinionScanWait::hold(QPushButton& button) {
    // A second hold would save "Scanning..." as the title, and release would then put that back.
    if (held_) {
        return;
    }
    held_ = &button;
    heldTitle_ = button.text();
    button.setText(QStringLiteral("Scanning..."));
    button.setEnabled(false);
}

void SecondOpinionScanWait::release() {
    if (!held_) {
        return;
    }
    held_->setText(heldTitle_);
    held_->setEnabled(true);
    held_ = nullptr;
}
