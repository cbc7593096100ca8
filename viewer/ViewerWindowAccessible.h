#pragma once

#include <QAccessibleWidget>

// The image viewer's window as a screen reader meets it: a plain widget is a filler on the
// bus, but the viewer is a window there, as on the screen. Made by GraphicsViewAccessible's
// factory.
class ViewerWindowAccessible : public QAccessibleWidget {
public:
    explicit ViewerWindowAccessible(QWidget* window);
    ~ViewerWindowAccessible() override;

    // The viewer's window is known by its object name.
    static bool isViewerWindow(const QWidget& widget);
};
