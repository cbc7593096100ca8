#include "app/shell/StaleInput.h"

#include "app/shell/HeldKeys.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

namespace {

bool isUserInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

// Long enough to take what the window system holds; the loop ends as soon as nothing waits.
constexpr int drainMilliseconds = 200;

// As long as browsers keep their security prompts' buttons dead: no press made while the
// question was still being read.
std::chrono::milliseconds readingPauseNow{1000};

}  // namespace

StaleInput::StaleInput() : modalAtStart_(QApplication::activeModalWidget()) {}

std::chrono::milliseconds StaleInput::readingPause() {
    return readingPauseNow;
}

void StaleInput::setReadingPause(std::chrono::milliseconds pause) {
    readingPauseNow = pause;
}

void StaleInput::discard() {
    auto* application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    StaleInput filter;
    application->installEventFilter(&filter);
    // Timers are left for the event loop: a timer's work is no input, and a disc check it
    // started here would hold the window again.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers, drainMilliseconds);
    application->removeEventFilter(&filter);
}

bool StaleInput::eventFilter(QObject* watched, QEvent* event) {
    if (!isUserInput(*event) || QApplication::activeModalWidget() != modalAtStart_) {
        return QObject::eventFilter(watched, event);
    }
    // A key dropped here is still down or up: its next press is told by that.
    HeldKeys::note(*watched, *event);
    // A shortcut override taken here keeps the key from firing a shortcut.
    event->accept();
    return true;
}
