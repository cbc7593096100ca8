#pragma once

#include "anonymizer/PixelLayout.h"
#include "dicom/Eraser.h"
#include "dicom/ImgFile.h"
#include "dicom/Series.h"

#include <cstdint>
#include <optional>
#include <span>

// Burns eraser rectangles into stored pixel samples.
class PixelEraser {
public:
    // The stored value that the image shows at its window centre: the fill of an
    // erased pixel. A slope of 0 counts as 1.
    static std::int64_t fillValue(std::optional<std::int64_t> windowCenter,
                                  std::optional<std::int64_t> rescaleIntercept, std::optional<double> rescaleSlope);

    // Whether the eraser covers frame f (from 0) of the file: every frame for an "all images"
    // eraser; else the one image it was drawn on, or, for an eraser that does not name its
    // image, the image whose number is its seq (a frame's own number in a multi-frame file).
    static bool applies(const Eraser& eraser, const ImgFile& file, std::int64_t frame);

    // Whether any eraser of the series covers any frame of the file.
    static bool anyApplies(const Series& series, const ImgFile& file);

    // Fills the rectangle in one frame. The eraser's y counts from the bottom
    // edge of the displayed image, whose top row is stored row 0. Nothing outside
    // the frame is touched, whatever the rectangle says.
    static void burn(std::span<std::uint8_t> frame, const PixelLayout& layout, const Eraser& eraser, std::int64_t fill);

    // Every eraser of the series into every frame it covers; frames lie one after
    // the other in pixels. Frames that pixels does not hold whole are burned as far
    // as they go.
    static void burnAll(std::span<std::uint8_t> pixels, const PixelLayout& layout, const ImgFile& file,
                        const Series& series);

    static std::int64_t frameCount(const ImgFile& file);
};
