#pragma once

#include "dicom/Eraser.h"

#include <QPointer>
#include <QUndoCommand>

#include <memory>

class GraphicsView;
class Series;

// Undoes one recorded eraser: takes that eraser off the series it was drawn on, whichever
// series the cell shows by then. There is no redo: an undone eraser leaves the stack.
class EraserUndoCommand : public QUndoCommand {
public:
    EraserUndoCommand(GraphicsView* view, const std::shared_ptr<Series>& series, const Eraser& eraser);

    void undo() override;
    void redo() override;

private:
    QPointer<GraphicsView> view_;
    std::weak_ptr<Series> series_;
    Eraser eraser_;
};
