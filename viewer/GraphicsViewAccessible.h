#pragma once

#include <QAccessibleWidget>

class GraphicsView;

// What a screen reader makes of a GraphicsView: a thumbnail is a button named after its series
// that a press opens; a grid cell is an image named after its place and what it shows, and
// tells how an eraser is drawn there by keyboard.
class GraphicsViewAccessible : public QAccessibleWidget {
public:
    explicit GraphicsViewAccessible(GraphicsView* view);
    ~GraphicsViewAccessible() override;

    // Once per process, before the first view or the viewer's window is asked for; the
    // window's interface (ViewerWindowAccessible) comes from the same factory.
    static void install();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    GraphicsView* view() const;
    bool isThumbnail() const;
};
