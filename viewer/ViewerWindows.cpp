/*
 * Creates each window on first request and publishes it as a raw pointer in the shared Data, while
 * the instance keeps ownership. The static accessors reach that instance through owner_, set on
 * construction, so nothing new is made without one. Emptying creates no window.
 */
#include "viewer/ViewerWindows.h"

#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataWindowController.h"

#include "app/Data.h"

ViewerWindows::ViewerWindows() {
    owner_ = this;
}

// Only pointers to this instance's own windows are cleared. This body runs before the members are
// destroyed, so Data never points at a window already gone.
ViewerWindows::~ViewerWindows() {
    Data& data = sharedData();
    if (data.imageViewerController == imageViewer_.get()) {
        data.imageViewerController = nullptr;
    }
    if (data.metaViewerController == metaViewer_.get()) {
        data.metaViewerController = nullptr;
    }
    if (owner_ == this) {
        owner_ = nullptr;
    }
}

ImageViewerController* ViewerWindows::imageViewer() {
    Data& data = sharedData();
    if (!data.imageViewerController && owner_) {
        owner_->imageViewer_ = std::make_unique<ImageViewerController>();
        data.imageViewerController = owner_->imageViewer_.get();
    }
    return data.imageViewerController;
}

void ViewerWindows::emptyViewers() {
    const Data& data = sharedData();
    if (data.imageViewerController) {
        data.imageViewerController->emptyViewer();
    }
    if (data.metaViewerController) {
        data.metaViewerController->clearRows();
    }
}

MetaDataWindowController* ViewerWindows::metaViewer() {
    Data& data = sharedData();
    if (!data.metaViewerController && owner_) {
        owner_->metaViewer_ = std::make_unique<MetaDataWindowController>();
        data.metaViewerController = owner_->metaViewer_.get();
    }
    return data.metaViewerController;
}
