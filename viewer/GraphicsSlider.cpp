#include "viewer/GraphicsSlider.h"

#include "viewer/GraphicsView.h"

#include <QSignalBlocker>

#include <algorithm>

#include <cmath>

GraphicsSlider::GraphicsSlider(GraphicsView* graphics, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), graphics(graphics) {
    setRange(0, steps);
    setTickPosition(QSlider::TicksAbove);
    setTickInterval(steps);
    setObjectName(QStringLiteral("imageSlider"));
    setAccessibleName(QStringLiteral("Image position"));
    // The keyboard steps the images on the cell itself, one image a key; a slider with the
    // focus would take the arrows for steps finer than an image.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QSlider::valueChanged, this, &GraphicsSlider::moveSlider);
}

double GraphicsSlider::doubleValue() const {
    return static_cast<double>(value()) / steps;
}

void GraphicsSlider::setDoubleValue(double newValue) {
    const QSignalBlocker blocker(this);
    setValue(static_cast<int>(std::lround(std::clamp(newValue, 0.0, 1.0) * steps)));
}

void GraphicsSlider::moveSlider() {
    if (!graphics) {
        return;
    }
    std::size_t count = 0;
    {
        const std::lock_guard lock(graphics->stackLock);
        count = graphics->sequenceList.size();
    }
    if (count == 0) {
        return;
    }
    const double index = std::round(doubleValue() * static_cast<double>(count - 1));
    graphics->changeImage(std::nullopt, static_cast<std::int64_t>(index));
}
