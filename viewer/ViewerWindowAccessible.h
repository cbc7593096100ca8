#pragma once

#include <QAccessibleWidget>

// The image viewer's window as a screen reader meets it: a plain widget is a filler on the
// bus, but the viewer is a window there, as on the screen.
class ViewerWindowAccessible : public QAccessibleWidget {
public:
    explicit ViewerWindowAccessible(QWidget* window);
    ~ViewerWindowAccessible() override;

    // Once per process, before the window is made; it is known by its object name.
    static void install();
};
