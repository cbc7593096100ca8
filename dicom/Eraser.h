#pragma once

#include "dicom/EraseMode.h"

#include <cstdint>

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
};
