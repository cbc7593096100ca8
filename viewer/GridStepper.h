#pragma once

#include <QSpinBox>

// The toolbar's grid steppers: a pair of arrows, each click one step from the rest value 0.
// The value is the step, not a count, so it is never shown: the box draws its arrows alone,
// without the edit field a spin box would squeeze its text into.
class GridStepper : public QSpinBox {
    Q_OBJECT

public:
    explicit GridStepper(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QString textFromValue(int value) const override;
    void paintEvent(QPaintEvent* event) override;
};
