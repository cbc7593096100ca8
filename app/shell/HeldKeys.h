#pragma once

#include <QObject>

#include <cstdint>
#include <map>

class QEvent;
class QKeyEvent;

// Which key presses the user made and which a held key made. Qt's autorepeat flag is not enough:
// on X11 a held key sends a release and a press for every repeat, and Qt marks only those whose
// press already waited when it read the release. A press is the user's own only when its key was
// up: its last release came on its own, not with the press (same time), and no press came just
// before it.
// Buttons and alerts never take a held key's repeats; pages ask `repeated` for their Return.
//
//   HeldKeys::watch();                           // once the application exists; again is harmless
//   if (HeldKeys::repeated(key)) return true;    // in a key filter
class HeldKeys : public QObject {
    Q_OBJECT

public:
    static void watch();

    // The press is a held key's repeat (whatever its flag says), or the key was already down
    // when the press's window got the keyboard. A shortcut override is judged as the press it
    // comes before.
    static bool repeated(const QKeyEvent& press);

    // Input another filter drops still tells which keys are down (main thread).
    static void note(const QObject& watched, const QEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HeldKeys(QObject& application);

    struct KeyState {
        bool down = false;
        // Window-system times of the last release and press, 0 when none was seen (test events
        // carry none).
        std::uint64_t releasedAt = 0;
        std::uint64_t pressedAt = 0;
        // The last press was dropped, so its release is no press's end either.
        bool pressDropped = false;
    };
    struct Classified {
        int key = 0;
        std::uint64_t timestamp = 0;
        bool repeated = false;
    };

    // Whether a press at this time repeats the key in this state.
    static bool repeats(const KeyState& state, std::uint64_t at);
    // Records a key event where the window system hands it in, once per event.
    bool record(const QObject& watched, const QEvent& event);

    std::map<int, KeyState> keys_;
    Classified lastPress_;
};
