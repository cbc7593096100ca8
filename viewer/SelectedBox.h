#pragma once

#include <QFrame>
#include <QPointer>

class GraphicsView;

// The red frame that marks the selected cell of the viewer's grid. It lies on the cell it
// marks and lets every mouse event through to it.
class SelectedBox : public QFrame {
    Q_OBJECT

public:
    explicit SelectedBox(QWidget* parent = nullptr);

    QPointer<GraphicsView> gv;

protected:
    void paintEvent(QPaintEvent* event) override;
};
