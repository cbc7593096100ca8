/*
 * Builds Qt mouse events and delivers them with sendEvent, so the widget's handlers have run by
 * the time a call returns.
 */
#include "support/MouseDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void MouseDrag::send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void MouseDrag::press(QWidget& widget, QPointF at, Qt::MouseButton button) {
    send(widget, QEvent::MouseButtonPress, at, button, button);
}

void MouseDrag::moveTo(QWidget& widget, QPointF to, Qt::MouseButton button) {
    // Qt names the button that caused an event apart from those held: a move has no causing
    // button, and a release no longer counts its own button as held.
    send(widget, QEvent::MouseMove, to, Qt::NoButton, button);
}

void MouseDrag::release(QWidget& widget, QPointF at, Qt::MouseButton button) {
    send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void MouseDrag::drag(QWidget& widget, QPointF from, QPointF to, Qt::MouseButton button) {
    press(widget, from, button);
    moveTo(widget, to, button);
    release(widget, to, button);
}
