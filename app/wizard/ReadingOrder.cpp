/*
 * Moves Tab through a page by where its controls lie, not by when they were made. controls()
 * gathers the page's Tab stops and sorts them by position, while chainOrder() applies the same
 * filter but keeps the window's focus chain order. focusNext() looks up the focused widget in the
 * sorted list and steps one place from it. Positions and visibility are read afresh on each call,
 * so the order follows the current layout.
 */
#include "app/wizard/ReadingOrder.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace {

// A widget with a focus proxy is left out because its focus goes to the proxy. isVisible() is
// false under a hidden parent, so a hidden page has no stops.
bool takesTab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) && widget.isVisible() && widget.isEnabled() && !widget.focusProxy();
}

// A pop-up's or a spin box's own parts take the focus through their control.
bool partOfAControl(const QWidget& widget, const QWidget& page) {
    for (const QWidget* parent = widget.parentWidget(); parent && parent != &page; parent = parent->parentWidget()) {
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)) {
            return true;
        }
    }
    return false;
}

// The outermost scrolled view that holds the widget (or is it), else the widget itself.
const QWidget& anchorOf(const QWidget& widget, const QWidget& page) {
    const QWidget* anchor = &widget;
    // The walk goes on after a match, so with nested views the last one assigned is the outermost.
    for (const QWidget* parent = &widget; parent && parent != &page; parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(parent)) {
            anchor = parent;
        }
    }
    return *anchor;
}

// The view's position comes first in the key, so its contents stay together however far it is
// scrolled. A box at y 300 in a table at (10, 40) gets {40, 10, 300, ...} and precedes a button at
// y 200, whose key starts with 200.
std::tuple<int, int, int, int> readingKey(const QWidget& widget, const QWidget& page) {
    const QPoint anchor = anchorOf(widget, page).mapTo(&page, QPoint(0, 0));
    const QPoint own = widget.mapTo(&page, QPoint(0, 0));
    return {anchor.y(), anchor.x(), own.y(), own.x()};
}

// The next control in the window's focus chain that lies outside the page.
QWidget* nextOutside(const QWidget& page, QWidget& from, bool next) {
    // The focus chain is a ring, so coming back to the start means that nothing outside takes Tab.
    for (QWidget* widget = next ? from.nextInFocusChain() : from.previousInFocusChain(); widget && widget != &from;
         widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        if (!page.isAncestorOf(widget) && widget->window() == page.window() && takesTab(*widget)) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<QWidget*> ReadingOrder::controls(const QWidget& page) {
    std::vector<QWidget*> found;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (takesTab(*widget) && !partOfAControl(*widget, page)) {
            found.push_back(widget);
        }
    }
    std::stable_sort(found.begin(), found.end(), [&page](const QWidget* a, const QWidget* b) {
        return readingKey(*a, page) < readingKey(*b, page);
    });
    return found;
}

std::vector<QWidget*> ReadingOrder::chainOrder(const QWidget& page) {
    std::vector<QWidget*> found;
    for (QWidget* widget = page.nextInFocusChain(); widget && widget != &page; widget = widget->nextInFocusChain()) {
        if (page.isAncestorOf(widget) && takesTab(*widget) && !partOfAControl(*widget, page)) {
            found.push_back(widget);
        }
    }
    return found;
}

bool ReadingOrder::focusNext(const QWidget& page, bool next) {
    QWidget* focus = QApplication::focusWidget();
    const std::vector<QWidget*> order = controls(page);
    const auto at = std::find(order.begin(), order.end(), focus);
    if (!focus || at == order.end()) {
        return false;
    }
    const auto reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    QWidget* target = nullptr;
    if (next && at + 1 != order.end()) {
        target = *(at + 1);
    } else if (!next && at != order.begin()) {
        target = *(at - 1);
    } else if (nextOutside(page, *focus, next)) {
        return false;
    } else {
        // With stops A, B and C, Tab from C goes to A and Backtab from A to C.
        target = next ? order.front() : order.back();
    }
    target->setFocus(reason);
    return true;
}
