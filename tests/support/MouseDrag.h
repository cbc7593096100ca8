#pragma once

#include <QEvent>
#include <QPointF>

class QWidget;

// Mouse events sent straight to a widget at fractional points in its own (y-down)
// coordinates, as a user's press, drag and release reach it: no window needs to be active
// or under the pointer, and no point is rounded.
class MouseDrag {
public:
    static void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held);
    static void press(QWidget& widget, QPointF at, Qt::MouseButton button = Qt::LeftButton);
    // A move with the button held.
    static void moveTo(QWidget& widget, QPointF to, Qt::MouseButton button = Qt::LeftButton);
    static void release(QWidget& widget, QPointF at, Qt::MouseButton button = Qt::LeftButton);
    // Press at `from`, one move to `to`, release there.
    static void drag(QWidget& widget, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton);
};
