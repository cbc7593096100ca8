#include "app/shell/HeldKeys.h"

#include "viewer/KeyRepeat.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// A repeat's release and press carry the same time, give or take the server's tick; no hand
// lets a key up and presses it again this fast.
constexpr std::uint64_t repeatGapMilliseconds = 15;
// Keys repeat every 25 to 100 ms once they have started to.
constexpr std::uint64_t repeatIntervalMilliseconds = 100;

QPointer<HeldKeys>& watcher() {
    static QPointer<HeldKeys> instance;
    return instance;
}

bool isKey(const QEvent& event) {
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
}

// The keys that press the control with the keyboard: a button takes Return and Space, a dialog
// takes Return for its default button. Space typed into a dialog's field is text, and repeats.
bool pressesAControl(int key, const QWidget* focus) {
    const bool returnKey = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (qobject_cast<const QAbstractButton*>(focus)) {
        return returnKey || key == Qt::Key_Space || key == Qt::Key_Select;
    }
    return returnKey && focus && qobject_cast<const QDialog*>(focus->window());
}

}  // namespace

HeldKeys::HeldKeys(QObject& application) : QObject(&application) {
    application.installEventFilter(this);
}

void HeldKeys::watch() {
    auto* application = QCoreApplication::instance();
    if (application && !watcher()) {
        watcher() = new HeldKeys(*application);  // owned by the application as its Qt parent
        // The viewer's own keys (Return on a thumbnail, the keyboard eraser) judge alike.
        KeyRepeat::setJudge(&HeldKeys::repeated);
    }
}

bool HeldKeys::repeated(const QKeyEvent& press) {
    const HeldKeys* keys = watcher();
    if (!keys) {
        return press.isAutoRepeat();
    }
    // A shortcut is tried before its press reaches the window: judged on what came before.
    if (press.type() == QEvent::ShortcutOverride) {
        const auto state = keys->keys_.find(press.key());
        return press.isAutoRepeat() ||
               (state != keys->keys_.end() && repeats(state->second, press.timestamp()));
    }
    if (keys->lastPress_.key == press.key() && keys->lastPress_.timestamp == press.timestamp()) {
        return keys->lastPress_.repeated;
    }
    return press.isAutoRepeat();
}

bool HeldKeys::repeats(const KeyState& state, std::uint64_t at) {
    const bool releasedWithThePress = at != 0 && state.releasedAt != 0 && at >= state.releasedAt &&
                                      at - state.releasedAt <= repeatGapMilliseconds;
    // A press with no release since is a repeat only when it follows the last one as closely as
    // repeats do: a release sent to a window an alert blocks never reaches this filter, and the
    // next press is the user's own.
    const bool pressedAgainAtOnce =
        state.down && (at == 0 || (at >= state.pressedAt && at - state.pressedAt <= repeatIntervalMilliseconds));
    return releasedWithThePress || pressedAgainAtOnce;
}

void HeldKeys::note(const QObject& watched, const QEvent& event) {
    if (HeldKeys* keys = watcher()) {
        keys->record(watched, event);
    }
}

bool HeldKeys::record(const QObject& watched, const QEvent& event) {
    // The window takes the event first and hands it to its focus widget: once per event.
    if (!watched.isWindowType() || !isKey(event)) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    KeyState& state = keys_[key.key()];
    const std::uint64_t at = key.timestamp();
    if (event.type() == QEvent::KeyRelease) {
        state.down = false;
        state.releasedAt = at;
        return false;
    }
    const bool repeat = key.isAutoRepeat() || repeats(state, at);
    state.down = true;
    state.pressedAt = at;
    state.pressDropped = false;
    lastPress_ = {key.key(), at, repeat};
    return repeat;
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    if (!watched || !watched->isWindowType() || !isKey(*event)) {
        return QObject::eventFilter(watched, event);
    }
    const bool repeat = record(*watched, *event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The window hands the key to its focus widget.
    const auto* receiver = qobject_cast<const QWidget*>(static_cast<QWindow*>(watched)->focusObject());
    if (!pressesAControl(key.key(), receiver)) {
        return QObject::eventFilter(watched, event);
    }
    KeyState& state = keys_[key.key()];
    if (event->type() == QEvent::KeyPress && repeat) {
        state.pressDropped = true;
        return true;
    }
    // A button pressed by Space clicks when the key comes up: not for a press it never had, but
    // once for a held key whose first press it took.
    const auto* button = qobject_cast<const QAbstractButton*>(receiver);
    return event->type() == QEvent::KeyRelease && state.pressDropped && !(button && button->isDown());
}
