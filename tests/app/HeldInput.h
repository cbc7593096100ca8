#pragma once

#include <QEvent>
#include <QPoint>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// Input the user makes now, from any thread (a portal's, while the main thread waits for it):
// the application takes it when it gets to it, and it lands on whatever is there then.
namespace HeldInput {

// Return, on the window that has the keyboard then: an open alert, else the focused window,
// else `window`.
void pressReturn(QWidget& window);

// A left click at this point of the window.
void click(QWidget& window, QPoint at);

// A key event as the window system hands it in, at its time `at` (milliseconds).
struct Key {
    QEvent::Type type = QEvent::KeyPress;
    std::uint64_t at = 0;
    bool autoRepeat = false;
    int key = Qt::Key_Return;
};

// Sends the key now, to the window that has the keyboard: an open alert, else the focused
// window, else `window`.
void send(QWidget& window, const Key& key);

// How X11 hands in a key held from `at` for `heldFor` ms: the press, then after the usual
// delay a release and a press at the same time for every repeat (Qt flags only some of them:
// `flagged` says whether it flags these), and the release.
std::vector<Key> held(std::uint64_t at, std::uint64_t heldFor, bool flagged = false, int key = Qt::Key_Return);
// A press and its release, 50 ms apart.
std::vector<Key> tap(std::uint64_t at, int key = Qt::Key_Return);

// Sends the keys one at a time, `every` apart, from whichever event loop runs then (an
// alert's own too), then calls done.
void play(QWidget& window, std::vector<Key> keys, std::chrono::milliseconds every,
          std::function<void()> done = nullptr);

}  // namespace HeldInput
