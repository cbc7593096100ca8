/*
 * Feeds made-up key and mouse events straight into Qt windows with sendEvent. held and tap build
 * lists of timed keys, and play hands them to send from timers; pressReturn and click queue their
 * events on the application instead. The window is captured by reference and must live until the
 * last of these has run.
 */
#include "HeldInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <utility>
#include <QWidget>
#include <QWindow>

namespace HeldInput {

namespace {

// A modal widget wins over the focused window. If the chosen one has no window handle, the given
// window is used, which needs a native window of its own by then.
QWindow* keyboardWindow(QWidget& window) {
    QWidget* modal = QApplication::activeModalWidget();
    QWindow* target = modal ? modal->windowHandle() : QGuiApplication::focusWindow();
    return target ? target : window.windowHandle();
}

}  // namespace

void send(QWidget& window, const Key& key) {
    const QString text = key.key == Qt::Key_Return  ? QStringLiteral("\r")
                         : key.key == Qt::Key_Space ? QStringLiteral(" ")
                                                    : QString();
    QKeyEvent event(key.type, key.key, Qt::NoModifier, text, key.autoRepeat);
    // The time comes from the key and not from the clock, so a long hold can be played quickly and
    // still show its real gaps.
    event.setTimestamp(key.at);
    QCoreApplication::sendEvent(keyboardWindow(window), &event);
}

std::vector<Key> held(std::uint64_t at, std::uint64_t heldFor, bool flagged, int key) {
    constexpr std::uint64_t delay = 660;
    constexpr std::uint64_t interval = 40;
    std::vector<Key> keys{{QEvent::KeyPress, at, false, key}};
    // With at 1000 and heldFor 750 the repeats fall at 1660, 1700 and 1740, eight events in all.
    // The bound is strict, so a hold of 660 or less has no repeats.
    for (std::uint64_t repeat = at + delay; repeat < at + heldFor; repeat += interval) {
        keys.push_back({QEvent::KeyRelease, repeat, flagged, key});
        keys.push_back({QEvent::KeyPress, repeat, flagged, key});
    }
    keys.push_back({QEvent::KeyRelease, at + heldFor, false, key});
    return keys;
}

std::vector<Key> tap(std::uint64_t at, int key) {
    return {{QEvent::KeyPress, at, false, key}, {QEvent::KeyRelease, at + 50, false, key}};
}

void play(QWidget& window, std::vector<Key> keys, std::chrono::milliseconds every, std::function<void()> done) {
    // A timer of its own for each: one whose key opens an alert waits in it, the later ones
    // still come.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Three keys 10 ms apart go out at 10, 20 and 30 ms, and done follows at 40.
        QTimer::singleShot(every * static_cast<int>(i + 1), qApp, [&window, key = keys[i]] { send(window, key); });
    }
    if (done) {
        QTimer::singleShot(every * static_cast<int>(keys.size() + 1), qApp, std::move(done));
    }
}

void pressReturn(QWidget& window) {
    QMetaObject::invokeMethod(
        qApp,
        [&window] {
            // One lookup serves both events, so the release goes where the press went even if the
            // press moves the focus.
            QWindow* target = keyboardWindow(window);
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
            // The last button argument is the state after the event: left is down after the press,
            // nothing after the release.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(window.windowHandle(), &press);
            QCoreApplication::sendEvent(window.windowHandle(), &release);
        },
        Qt::QueuedConnection);
}

}  // namespace HeldInput
