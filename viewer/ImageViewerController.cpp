#include "viewer/ImageViewerController.h"

#include "app/Data.h"

ImageViewerController::ImageViewerController() = default;
ImageViewerController::~ImageViewerController() = default;

void ImageViewerController::undoEraser() {
    if (sharedData().runInProgress) {
        return;
    }
    manager.undo();
}
