#pragma once

#include "viewer/core/ViewRect.h"

#include "dicom/Eraser.h"

#include <cstdint>
#include <optional>

// Where an image view puts its image: the part of the image shown (crop) and where it lies in
// the view (drawn), from the view's size, the zoom and the pan. Both rectangles are y-up: the
// image's row 0 is its bottom row, the view's origin its bottom-left corner.
class ViewGeometry {
public:
    struct Input {
        double viewWidth = 0;
        double viewHeight = 0;
        // Thumbnails keep a 25-point band free at the top of the view.
        bool thumbnail = false;
        std::int64_t imageWidth = 0;
        std::int64_t imageHeight = 0;
        double zoomLevel = 100.0;
        double moveX = 0;
        double moveY = 0;
    };

    struct Fitted {
        ViewRect crop;
        ViewRect drawn;
        // The pan after clamping; the view keeps it.
        double moveX = 0;
        double moveY = 0;
    };

    static constexpr double minimumZoom = 20.0;

    // Nothing when a crop edge is not a finite number within the 64-bit range (a view of no
    // size); the pan clamped so far is then in partialMove.
    static std::optional<Fitted> fit(const Input& input, double* partialMoveX = nullptr);

    // The zoom at which one image pixel fills the view: beyond it a crop would hold less than
    // a pixel on both axes, and zooming further only heads for infinity.
    static double maximumZoom(double viewWidth, double viewHeight, std::int64_t imageWidth, std::int64_t imageHeight);

    // 100 times the points one image pixel takes on screen, as the zoom overlay shows it.
    static double shownZoom(double frameWidth, double frameHeight, std::int64_t imageWidth, std::int64_t imageHeight,
                            double zoomLevel);

    // View point to image pixel and back, each axis by itself. Without drawRect, or without
    // cropRect on an axis where the drawn image reaches both view edges, there is no result.
    static std::optional<ViewPoint> imageToView(ViewPoint point, const std::optional<ViewRect>& drawRect,
                                                const std::optional<ViewRect>& cropRect, double frameWidth,
                                                double frameHeight, std::int64_t imageWidth, std::int64_t imageHeight);
    static std::optional<ViewPoint> viewToImage(ViewPoint point, const std::optional<ViewRect>& drawRect,
                                                const std::optional<ViewRect>& cropRect, double frameWidth,
                                                double frameHeight, std::int64_t imageWidth, std::int64_t imageHeight);

    // The writer blanks whole pixels and truncates x, y, w and h one by one, so a rectangle
    // ending inside a pixel would leave that row or column. A rectangle with area grows
    // outward to whole pixels; a click (0 x 0) and a line stay as they are.
    static Eraser wholePixels(const Eraser& eraser);
};
