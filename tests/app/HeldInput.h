#pragma once

#include <QPoint>

class QWidget;

// Input the user makes now, from any thread (a portal's, while the main thread waits for it):
// the application takes it when it gets to it, and it lands on whatever is there then.
namespace HeldInput {

// Return, on the window that has the keyboard then: an open alert, else the focused window,
// else `window`.
void pressReturn(QWidget& window);

// A left click at this point of the window.
void click(QWidget& window, QPoint at);

}  // namespace HeldInput
