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

PageKeys::PageKeys(QWidget& page, QPushButton* defaultButton, DefaultPress press)
    : QObject(&page), defaultButton_(defaultButton), press_(press) {
    HeldKeys::watch();
    readingPause_.setSingleShot(true);
    page.installEventFilter(this);
    if (defaultButton && press == DefaultPress::afterReadingPause) {
        defaultButton->installEventFilter(this);
    }
}

void PageKeys::install(QWidget& page, QPushButton* defaultButton, DefaultPress press) {
    new PageKeys(page, defaultButton, press);  // owned by the page as its Qt parent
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
    // Besides the page, only its default button is watched; compared as an object, for it may
    // be amid its destruction.
    if (watched != parent()) {
        return readingPause_.isActive() && isPress(*event);
    }
    auto* page = qobject_cast<QWidget*>(watched);
    return page && pageEvent(*page, *event);
}

bool PageKeys::pageEvent(QWidget& page, QEvent& event) {
    if (event.type() == QEvent::Show) {
        if (press_ == DefaultPress::afterReadingPause && StaleInput::readingPause().count() > 0) {
            readingPause_.start(StaleInput::readingPause());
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
        // A held key repeats: its repeats are no press made on the page now shown, nor is a
        // Return that was down when it showed.
        if (plainReturn && (HeldKeys::repeated(key) || readingPause_.isActive())) {
            return true;
        }
        if (plainReturn && pressButtonFor(page)) {
            return true;
        }
    }
    return false;
}
