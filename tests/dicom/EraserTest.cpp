/*
 * Checks how an eraser turns a mouse drag into a rectangle with non-negative size inside the
 * image, and how a series drops its newest eraser.
 */
#include "dicom/Eraser.h"
#include "dicom/Series.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Eraser, NormalisesDragsToNonNegativeExtentInsideTheImage) {
    struct Case {
        const char* what;
        double x, y, w, h;
        double ex, ey, ew, eh;
    };
    // Inputs come first, expected values second, for an image of 512 by 512. Dragging from y 40 by
    // -60 spans -20 to 40, which is cut to 0 to 40. A start beyond the right or bottom edge keeps
    // its position and gets size 0, while one left of or above the image moves to 0.
    const std::vector<Case> cases = {
        {"plain drag", 10, 20, 30, 40, 10, 20, 30, 40},
        {"dragged up and left past the top", 50, 40, -20, -60, 30, 0, 20, 40},
        {"past the right edge", 500, 10, 30, 10, 500, 10, 12, 10},
        {"past the bottom edge", 10, 500, 10, 30, 10, 500, 10, 12},
        {"click without drag", 7, 8, 0, 0, 7, 8, 0, 0},
        {"starts left of the image", -10, 5, 30, 5, 0, 5, 20, 5},
        {"entirely left of the image", -50, 5, 20, 5, 0, 5, 0, 5},
        {"starts right of the image", 600, 5, 20, 5, 600, 5, 0, 5},
        {"starts below the image", 5, 530, 5, -10, 5, 520, 5, 0},
        {"covers the whole image and more", -5, -5, 600, 600, 0, 0, 512, 512},
    };
    for (const auto& c : cases) {
        const Eraser eraser(EraseMode::multi, 3, c.x, c.y, c.w, c.h, 512, 512);
        EXPECT_DOUBLE_EQ(eraser.x, c.ex) << c.what;
        EXPECT_DOUBLE_EQ(eraser.y, c.ey) << c.what;
        EXPECT_DOUBLE_EQ(eraser.w, c.ew) << c.what;
        EXPECT_DOUBLE_EQ(eraser.h, c.eh) << c.what;
        EXPECT_EQ(eraser.mode, EraseMode::multi);
        EXPECT_EQ(eraser.seq, 3);
    }
}

TEST(Eraser, RemoveEraserDropsTheNewestAndToleratesAnEmptyList) {
    Series series;
    // Removing from an empty list must do nothing.
    series.removeEraser();
    series.erasers.emplace_back(EraseMode::single, 1, 0, 0, 1, 1, 10, 10);
    series.erasers.emplace_back(EraseMode::multi, 2, 0, 0, 2, 2, 10, 10);
    series.removeEraser();
    ASSERT_EQ(series.erasers.size(), 1u);
    EXPECT_EQ(series.erasers[0].seq, 1);
}
