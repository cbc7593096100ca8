#include "app/wizard/PageKeys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

bool pressable(const QPushButton* button) {
    return button && button->isVisible() && button->isEnabled();
}

}  // namespace

PageKeys::PageKeys(QWidget& page, QPushButton* defaultButton) : QObject(&page), defaultButton_(defaultButton) {
    page.installEventFilter(this);
}

void PageKeys::install(QWidget& page, QPushButton* defaultButton) {
    new PageKeys(page, defaultButton);  // owned by the page as its Qt parent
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
    auto* page = qobject_cast<QWidget*>(watched);
    if (!page) {
        return false;
    }
    if (event->type() == QEvent::Show && !page->isAncestorOf(QApplication::focusWidget())) {
        if (QWidget* first = firstControl(*page)) {
            first->setFocus(Qt::TabFocusReason);
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool plainReturn = (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                                 (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // A held key repeats: its repeats are no press made on the page now shown.
        if (plainReturn && key.isAutoRepeat()) {
            return true;
        }
        if (plainReturn && pressButtonFor(*page)) {
            return true;
        }
    }
    return false;
}
