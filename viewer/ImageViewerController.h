#pragma once

#include "viewer/ImageToolbarController.h"

#include <QObject>
#include <QPointer>
#include <QUndoStack>

#include <memory>
#include <vector>

class GraphicsView;
class SelectedBox;

// The image viewer window's controller as the cells see it: the grid cells, the selection,
// the toolbar's choices and the window's undo stack for erasers.
class ImageViewerController : public QObject {
    Q_OBJECT

public:
    ImageViewerController();
    ~ImageViewerController() override;

    // Takes back the newest eraser still on the stack; nothing while a run writes files, as
    // the run may already have read the list.
    void undoEraser();

    // The grid cells in grid order; owned by the window's widgets.
    std::vector<QPointer<GraphicsView>> imageViewers;
    QPointer<SelectedBox> selectedImageBox;
    std::unique_ptr<ImageToolbarController> toolbarController = std::make_unique<ImageToolbarController>();
    QUndoStack manager;
};
