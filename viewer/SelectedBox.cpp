/*
 * Draws a one-pixel red outline along its edges and leaves the inside unpainted.
 */
#include "viewer/SelectedBox.h"

#include <QPainter>

SelectedBox::SelectedBox(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SelectedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    // Qt's outline comes out one pixel larger than the rectangle: 100 wide would cover 101 and
    // lose its right edge.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
