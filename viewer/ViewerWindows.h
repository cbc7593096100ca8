#pragma once

#include <memory>

class ImageViewerController;
class MetaDataWindowController;

// Owns the image viewer and the metadata window, both made on first use and kept. The
// application's delegate holds one; while it lives, Data finds the two windows through their
// fields, which it clears when it goes, since Data outlives the windows.
class ViewerWindows {
public:
    ViewerWindows();
    ~ViewerWindows();

    ViewerWindows(const ViewerWindows&) = delete;
    ViewerWindows& operator=(const ViewerWindows&) = delete;

    // Data's viewer, made in the live owner when absent; nullptr with no owner.
    static ImageViewerController* imageViewer();
    static MetaDataWindowController* metaViewer();
    // The patient tree was emptied: the viewer and the metadata window, where they exist,
    // show nothing of it any more.
    static void emptyViewers();

private:
    std::unique_ptr<MetaDataWindowController> metaViewer_;
    std::unique_ptr<ImageViewerController> imageViewer_;
    static inline ViewerWindows* owner_ = nullptr;
};
