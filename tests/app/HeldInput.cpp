#include "HeldInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace HeldInput {

void pressReturn(QWidget& window) {
    QMetaObject::invokeMethod(
        qApp,
        [&window] {
            QWidget* modal = QApplication::activeModalWidget();
            QWindow* target = modal ? modal->windowHandle() : QGuiApplication::focusWindow();
            target = target ? target : window.windowHandle();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        },
        Qt::QueuedConnection);
}

void click(QWidget& window, QPoint at) {
    QMetaObject::invokeMethod(
        qApp,
        [&window, at] {
            const QPointF global = window.mapToGlobal(QPointF(at));
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(window.windowHandle(), &press);
            QCoreApplication::sendEvent(window.windowHandle(), &release);
        },
        Qt::QueuedConnection);
}

}  // namespace HeldInput
