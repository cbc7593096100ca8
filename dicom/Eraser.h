#pragma once

#include "dicom/EraseMode.h"
#include "dicom/ImageRef.h"

#include <cstdint>
#include <optional>

// A rectangle of image pixels to black out, normalised on construction to a non-negative
// extent clipped to the image.
class Eraser {
public:
    // x, y, w, h: the dragged rectangle in image pixels, origin and signed extent.
    Eraser(EraseMode mode, std::int64_t seq, double x, double y, double w, double h, std::int64_t imageWidth,
           std::int64_t imageHeight);

    double x;
    double y;
    double w;
    double h;
    EraseMode mode;
    std::int64_t seq;
    // The image the eraser was drawn on. A single-image eraser goes into that image only;
    // without it (an eraser not drawn in the viewer) seq alone names the image.
    std::optional<ImageRef> image;
};
