#pragma once

#include <vector>

class QWidget;

// Tab in reading order over a page whose controls are not all made with it: page 3's patient
// boxes and series strip come with the scan, after its Back and Continue buttons, and Qt's
// focus chain keeps them in the order they were made.
//
//   bool Step3Controller::focusNextPrevChild(bool next) {
//       return ReadingOrder::focusNext(*this, next) || QWidget::focusNextPrevChild(next);
//   }
class ReadingOrder {
public:
    ReadingOrder() = delete;

    // The page's controls that Tab reaches, top to bottom and left to right; what lies in a
    // scrolled view (a table's boxes, the strip's) follows the view, in its own order.
    static std::vector<QWidget*> controls(const QWidget& page);

    // The page's controls that Tab reaches, in the window's focus chain: the order a form
    // gives its own controls.
    static std::vector<QWidget*> chainOrder(const QWidget& page);

    // Moves the focus from the page's focused control to the next (or previous) one; past the
    // last (first), round to the first (last) unless another control of the window outside the
    // page (a panel over it) takes Tab, which the window then chooses. False when the focus is
    // not on one of the page's controls, or leaves the page.
    static bool focusNext(const QWidget& page, bool next);
};
