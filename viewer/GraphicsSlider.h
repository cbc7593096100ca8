#pragma once

#include <QPointer>
#include <QSlider>

class GraphicsView;

// The stack slider of a grid cell. Its value runs from 0.0 to 1.0; for a stack of count images
// the image at index i stands at i / (count - 1).
class GraphicsSlider : public QSlider {
    Q_OBJECT

public:
    explicit GraphicsSlider(GraphicsView* graphics, QWidget* parent = nullptr);

    double doubleValue() const;
    // Sets the value without stepping the cell.
    void setDoubleValue(double value);

    // Shows the image nearest to the slider's value: the ends reach the first and last image.
    void moveSlider();

    QPointer<GraphicsView> graphics;

private:
    static constexpr int steps = 1'000'000;
};
