/*
 * Tracks three things, the pointer on the link, the pointer on the explanation and the keyboard
 * focus, and shows the explanation while one of them holds. The link's own handlers and an event
 * filter on the explanation update the two pointer flags, and follow alone turns them into
 * visibility, except that hiding the link hides the explanation directly. Entering and focus
 * changes act at once, while leaving is decided later through the event queue.
 */
#include "app/wizard/MoreInfo.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>
#include <QSizePolicy>

MoreInfo::MoreInfo(QWidget* parent) : QLabel(parent) {
    setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, so that the keyboard shows the explanation too.
    setFocusPolicy(Qt::TabFocus);
}

void MoreInfo::explain(QLabel& explanation) {
    // A former explanation must stop reporting to this link, or its events would still arrive
    // here.
    if (explanation_) {
        explanation_->removeEventFilter(this);
    }
    explanation_ = &explanation;
    explanation.installEventFilter(this);
    setAccessibleDescription(explanation.text());
    QSizePolicy policy = explanation.sizePolicy();
    policy.setRetainSizeWhenHidden(!isHidden());
    explanation.setSizePolicy(policy);
    follow();
}

bool MoreInfo::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // The explanation's room is kept only while the link itself is shown.
    if (explanation_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        QSizePolicy policy = explanation_->sizePolicy();
        policy.setRetainSizeWhenHidden(event->type() == QEvent::ShowToParent);
        explanation_->setSizePolicy(policy);
        if (event->type() == QEvent::HideToParent) {
            // A hidden link may get no leave event, and a flag left set would bring the
            // explanation back without the pointer there.
            pointerOnLink_ = false;
            pointerOnExplanation_ = false;
            explanation_->hide();
        }
    }
    return handled;
}

void MoreInfo::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    pointerOnLink_ = true;
    follow();
}

void MoreInfo::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    pointerOnLink_ = false;
    followLater();
}

void MoreInfo::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    follow();
}

void MoreInfo::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    follow();
}

bool MoreInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == explanation_) {
        if (event->type() == QEvent::Enter) {
            pointerOnExplanation_ = true;
            follow();
        } else if (event->type() == QEvent::Leave) {
            pointerOnExplanation_ = false;
            followLater();
        }
    }
    return QLabel::eventFilter(watched, event);
}

void MoreInfo::follow() {
    // The QPointer is null before explain is called and again once the explanation has been
    // destroyed.
    if (!explanation_) {
        return;
    }
    const bool shown = isVisible() && (pointerOnLink_ || pointerOnExplanation_ || hasFocus());
    // isHidden equal to shown means the state is wrong, so setVisible is called only for a real
    // change.
    if (explanation_->isHidden() == shown) {
        explanation_->setVisible(shown);
    }
}

void MoreInfo::followLater() {
    QMetaObject::invokeMethod(this, &MoreInfo::follow, Qt::QueuedConnection);
}
