#include "app/wizard/PageKeys.h"

#include "app/shell/HeldKeys.h"
#include "app/shell/StaleInput.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

bool pressable(const QPushButton* button) {
    return button && button->isVisible() && button->isEnabled();
}

bool isPress(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
    }
}

}  // namespace

PageKeys::PageKeys(QWidget& page, QPushButton* defaultButton, Presses presses)
    : QObject(&page), defaultButton_(defaultButton), presses_(presses) {
    HeldKeys::watch();
    readingPause_.setSingleShot(true);
    // The presses reach the page's controls, not the page: the application's events are watched
    // for as long as the pause runs.
    connect(&readingPause_, &QTimer::timeout, this, [this] { qApp->removeEventFilter(this); });
    page.installEventFilter(this);
}

void PageKeys::install(QWidget& page, QPushButton* defaultButton, Presses presses) {
    new PageKeys(page, defaultButton, presses);  // owned by the page as its Qt parent
}

QWidget* PageKeys::firstControl(const QWidget& page) {
    // The focus chain runs through every widget of the window; the page's own lie on it in
    // their tab order.
    for (QWidget* widget = page.nextInFocusChain(); widget && widget != &page; widget = widget->nextInFocusChain()) {
        if (page.isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&page) &&
            widget->isEnabled()) {
            return widget;
        }
    }
    return nullptr;
}

bool PageKeys::pressButtonFor(const QWidget& page) {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* button = focused && page.isAncestorOf(focused) ? focused : defaultButton_.data();
    if (!pressable(button)) {
        return false;
    }
    button->click();
    return true;
}

bool PageKeys::eventFilter(QObject* watched, QEvent* event) {
    if (readingPause_.isActive() && isPress(*event) && inPage(watched)) {
        return true;
    }
    // Compared as an object: the page may be amid its destruction.
    if (watched != parent()) {
        return false;
    }
    auto* page = qobject_cast<QWidget*>(watched);
    return page && pageEvent(*page, *event);
}

bool PageKeys::inPage(const QObject* watched) const {
    const auto* page = qobject_cast<const QWidget*>(parent());
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return page && widget && (widget == page || page->isAncestorOf(widget));
}

bool PageKeys::pageEvent(QWidget& page, QEvent& event) {
    if (event.type() == QEvent::Show) {
        if (presses_ == Presses::afterReadingPause && StaleInput::readingPause().count() > 0) {
            readingPause_.start(StaleInput::readingPause());
            qApp->installEventFilter(this);
        }
        // A dialog gives its own focus, to its default button.
        if (!page.isWindow() && !page.isAncestorOf(QApplication::focusWidget())) {
            if (QWidget* first = firstControl(page)) {
                first->setFocus(Qt::TabFocusReason);
            }
        }
    } else if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        const bool plainReturn = (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                                 (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // A held key repeats: its repeats are no press made on the page now shown.
        if (plainReturn && HeldKeys::repeated(key)) {
            return true;
        }
        if (plainReturn && pressButtonFor(page)) {
            return true;
        }
    }
    return false;
}
