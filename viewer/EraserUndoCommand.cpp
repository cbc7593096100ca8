#include "viewer/EraserUndoCommand.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"

#include "app/Data.h"

EraserUndoCommand::EraserUndoCommand(ImageViewerController* viewer, GraphicsView* view,
                                     const std::shared_ptr<Series>& series, const Eraser& eraser)
    : viewer_(viewer), view_(view), series_(series), eraser_(eraser) {}

void EraserUndoCommand::undo() {
    // A run reads the erasers of each file as it writes it: taking one away now would leave
    // some files erased and others not.
    if (sharedData().runInProgress) {
        return;
    }
    if (const auto series = series_.lock()) {
        GraphicsView::removeEraser(*series, eraser_);
        if (viewer_) {
            viewer_->repaintSeries(*series);
        }
    }
    if (view_) {
        view_->update();
    }
    setObsolete(true);
}

void EraserUndoCommand::redo() {
    // Pushing a command runs redo: the eraser is already on the series.
}
