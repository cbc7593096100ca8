#pragma once

#include "dicom/Eraser.h"

#include <QPointer>
#include <QUndoCommand>

#include <memory>

class GraphicsView;
class ImageViewerController;
class Series;

// Undoes one recorded eraser: takes that eraser off the series it was drawn on, whichever
// series the cell shows by then, and repaints every view of the viewer's that outlined it.
// There is no redo: an undone eraser leaves the stack.
class EraserUndoCommand : public QUndoCommand {
public:
    EraserUndoCommand(ImageViewerController* viewer, GraphicsView* view, const std::shared_ptr<Series>& series,
                      const Eraser& eraser);

    void undo() override;
    void redo() override;

private:
    QPointer<ImageViewerController> viewer_;
    QPointer<GraphicsView> view_;
    std::weak_ptr<Series> series_;
    Eraser eraser_;
};
