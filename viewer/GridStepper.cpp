/*
 * Draws a spin box as its two arrows alone and sizes it to fit them. Size and painting both go
 * through the current style, so the arrows keep the platform's look, and the empty text leaves the
 * hidden edit field with nothing to show.
 */
#include "viewer/GridStepper.h"

#include <QLineEdit>
#include <QStyleOptionSpinBox>
#include <QStylePainter>

GridStepper::GridStepper(QWidget* parent) : QSpinBox(parent) {
    setFrame(false);
    // The field stays for the keyboard and assistive tools, but shows nothing.
    lineEdit()->hide();
}

// The base gives the height; the style then lays out a square of that height, and the width of its
// up arrow becomes the whole width. With a height of 22 and an arrow 16 wide, the hint is 16 by
// 22.
QSize GridStepper::sizeHint() const {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const int height = QSpinBox::sizeHint().height();
    option.rect = QRect(0, 0, height, height);
    const QRect arrows = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
    return {arrows.width(), height};
}

// The same as the hint, so a layout does not squeeze the arrows narrower.
QSize GridStepper::minimumSizeHint() const {
    return sizeHint();
}

QString GridStepper::textFromValue(int) const {
    return {};
}

void GridStepper::paintEvent(QPaintEvent*) {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    option.frame = false;
    // Leaving the edit field out of the subcontrols keeps the style from drawing it.
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_SpinBox, option);
}
