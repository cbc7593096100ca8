#include "CellFixture.h"

#include "viewer/core/ViewGeometry.h"

#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>

using CellMouse = CellTest;
using Action = ImageToolbarController::buttonActions;

namespace {

const QPointF centre(200, 150);

}  // namespace

TEST_F(CellMouse, StackDragStepsPastItsSensitivityOnce) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1, 2, 3, 4, 5, 6, 7});
    cell->changeImage(std::nullopt, 3);
    modes().leftButtonAction = Action::stack;
    MouseDrag::press(*cell, centre);
    // Down (y grows in Qt) steps back: 3.0 points in all is not past 3.0, 3.5 is.
    MouseDrag::moveTo(*cell, centre + QPointF(0, 1.5));
    MouseDrag::moveTo(*cell, centre + QPointF(0, 3.0));
    EXPECT_EQ(shownSeq(*cell), 4);
    MouseDrag::moveTo(*cell, centre + QPointF(0, 3.5));
    EXPECT_EQ(shownSeq(*cell), 3);
    EXPECT_EQ(cell->scrollDownDelta, 0);
    // One event of 40 points is one step, and the count starts again.
    MouseDrag::moveTo(*cell, centre + QPointF(0, 43.5));
    EXPECT_EQ(shownSeq(*cell), 2);
    EXPECT_EQ(cell->scrollDownDelta, 0);
    // A reversal clears the other direction's count; up steps forward.
    MouseDrag::moveTo(*cell, centre + QPointF(0, 45.5));
    EXPECT_EQ(cell->scrollDownDelta, 2);
    MouseDrag::moveTo(*cell, centre + QPointF(0, 44.5));
    EXPECT_EQ(cell->scrollDownDelta, 0);
    EXPECT_EQ(cell->scrollUpDelta, 1);
    MouseDrag::moveTo(*cell, centre + QPointF(0, 41.0));
    EXPECT_EQ(shownSeq(*cell), 3);
    // A sideways move is no step and keeps lastXY's x.
    MouseDrag::moveTo(*cell, centre + QPointF(30, 41.0));
    EXPECT_EQ(cell->lastXY->x(), centre.x());
}

TEST_F(CellMouse, WheelStepsByNotchAndTouchpadPoints) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1, 2, 3, 4, 5});
    cell->changeImage(std::nullopt, 2);
    // -80 eighths of a degree are -2.0 points: not past 2.0.
    EXPECT_TRUE(wheel(*cell, {0, -80}));
    EXPECT_EQ(shownSeq(*cell), 3);
    // Twice -1.5 is 3.0: the next image.
    cell->scrollUpDelta = 0;
    wheel(*cell, {0, -60});
    EXPECT_EQ(shownSeq(*cell), 3);
    wheel(*cell, {0, -60});
    EXPECT_EQ(shownSeq(*cell), 4);
    // One notch away from the user is one step back; a touchpad gives points.
    wheel(*cell, {0, 120});
    EXPECT_EQ(shownSeq(*cell), 3);
    wheel(*cell, {0, 120}, {0, 3});
    EXPECT_EQ(shownSeq(*cell), 2);
    // Sideways movement goes on to the parent; the cell does not take it.
    EXPECT_FALSE(wheel(*cell, {120, 0}));
    EXPECT_EQ(shownSeq(*cell), 2);
    cell->viewMode = GraphicsView::viewModes::viewerthumb;
    EXPECT_FALSE(wheel(*cell, {0, 120}));
    EXPECT_EQ(shownSeq(*cell), 2);
}

TEST_F(CellMouse, ZoomStaysBetweenItsFloorAndOnePixelFillingTheCell) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1}, {}, 512);
    modes().rightButtonAction = Action::zoom;
    MouseDrag::press(*cell, centre, Qt::RightButton);
    MouseDrag::moveTo(*cell, centre + QPointF(0, 10), Qt::RightButton);
    EXPECT_NEAR(cell->zoomLevel, 90.0, 1e-9);
    MouseDrag::moveTo(*cell, centre + QPointF(0, 5000), Qt::RightButton);
    EXPECT_EQ(cell->zoomLevel, 20.0);
    for (int step = 1; step <= 100; ++step) {
        MouseDrag::moveTo(*cell, centre + QPointF(0, 5000 - 1e6 * step), Qt::RightButton);
    }
    EXPECT_EQ(cell->zoomLevel, ViewGeometry::maximumZoom(400, 300, 512, 512));
    // Drawing at the cap is quick and keeps the crop inside the image.
    const QImage shot = cell->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    ASSERT_TRUE(cell->cropRect);
    EXPECT_GE(cell->cropRect->minX(), 0);
}

TEST_F(CellMouse, WindowDragCarriesItsFractionsAndMarksTheOthersStale) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1, 2, 3});
    {
        const std::lock_guard lock(cell->stackLock);
        cell->windowIncrement = 0.4;
    }
    modes().rightButtonAction = Action::window;
    MouseDrag::press(*cell, centre, Qt::RightButton);
    // 2 points right at 0.4 is 0.8 of a unit: nothing yet, but the fraction stays.
    MouseDrag::moveTo(*cell, centre + QPointF(2, 0), Qt::RightButton);
    EXPECT_EQ(cell->adjWindowWidth, 0);
    EXPECT_EQ(cell->lastXY->x(), 202);
    MouseDrag::moveTo(*cell, centre + QPointF(4, 0), Qt::RightButton);
    EXPECT_EQ(cell->adjWindowWidth, 1);
    // Down raises the centre; the first drag takes the shown image's window as the base.
    MouseDrag::moveTo(*cell, centre + QPointF(4, 10), Qt::RightButton);
    EXPECT_EQ(cell->adjWindowCenter, 4);
    EXPECT_EQ(cell->windowWidth, 256);
    EXPECT_EQ(cell->windowCenter, 128);
    MouseDrag::release(*cell, centre + QPointF(4, 10), Qt::RightButton);
    // The shown image is painted from its samples: its bitmap stays stale with the others'.
    EXPECT_EQ(cell->imageState, (std::vector<bool>{false, false, false}));

    // A right click without a drag marks them stale too.
    cell->imageState = {true, true, true};
    MouseDrag::press(*cell, centre, Qt::RightButton);
    MouseDrag::release(*cell, centre, Qt::RightButton);
    EXPECT_EQ(cell->imageState, (std::vector<bool>{true, false, false}));

    // The next image is shown at once, and rendered with the base window and the offsets off
    // the main thread.
    const auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    cell->changeImage(false, -1);
    EXPECT_EQ(cell->imageState, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(queue->runUntil(
        [&] {
            const std::lock_guard lock(cell->stackLock);
            return cell->imageState[1];
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(cell->imageState, (std::vector<bool>{true, true, false}));
    setMainQueue(std::make_shared<TestMainQueue>());
}

TEST_F(CellMouse, PressSelectsTheCell) {
    auto first = makeCell();
    auto second = makeCell();
    MouseDrag::press(*first, centre);
    EXPECT_EQ(viewer.selectedImageBox->gv, first.get());
    EXPECT_EQ(viewer.selectedImageBox->parentWidget(), first.get());
    MouseDrag::press(*second, centre, Qt::RightButton);
    EXPECT_EQ(viewer.selectedImageBox->gv, second.get());
}

namespace {

struct Band {
    QPointF from;
    QPointF to;
};

}  // namespace

TEST_F(CellMouse, ErasersAreRecordedInWholeImagePixelsAndUndoneOnTheirOwnSeries) {
    auto cell = makeCell();
    const auto series = makeSeries();
    // 512 x 512 in 400 x 300 at zoom 100: 300 points show 512 pixels, from x = 50.
    fill(*cell, series, {4, 5}, {}, 512);
    cell->grab();
    modes().leftButtonAction = Action::erase;
    modes().eraseMethod = EraseMode::multi;
    const auto erase = [&](Band band) { MouseDrag::drag(*cell, band.from, band.to); };

    // A click: 0 x 0 at the point, and one undo step.
    erase({centre, centre});
    ASSERT_EQ(series->erasers.size(), 1u);
    EXPECT_EQ(series->erasers[0].w, 0);
    EXPECT_EQ(series->erasers[0].x, 256);
    EXPECT_EQ(series->erasers[0].mode, EraseMode::multi);
    EXPECT_EQ(series->erasers[0].seq, 4);
    EXPECT_EQ(viewer.manager.count(), 1);
    EXPECT_FALSE(cell->drawRec);

    // Top-left to bottom-right and back give one eraser, grown to whole pixels.
    erase({{110, 40}, {170, 100}});
    erase({{170, 100}, {110, 40}});
    ASSERT_EQ(series->erasers.size(), 3u);
    const Eraser& forward = series->erasers[1];
    const Eraser& reverse = series->erasers[2];
    EXPECT_EQ(forward.x, 102);
    EXPECT_EQ(forward.y, 341);
    EXPECT_EQ(forward.w, 103);
    EXPECT_EQ(forward.h, 103);
    EXPECT_EQ(reverse.x, forward.x);
    EXPECT_EQ(reverse.y, forward.y);
    EXPECT_EQ(reverse.w, forward.w);
    EXPECT_EQ(reverse.h, forward.h);

    // Beyond the image it is clipped to it.
    erase({{300, 250}, {420, 320}});
    ASSERT_EQ(series->erasers.size(), 4u);
    EXPECT_EQ(series->erasers[3].x + series->erasers[3].w, 512);
    EXPECT_EQ(series->erasers[3].y, 0);

    // The cell shows another series by now: undo still takes the last eraser off its own.
    const auto other = makeSeries();
    other->erasers.emplace_back(EraseMode::single, 1, 1, 1, 1, 1, 8, 8);
    fill(*cell, other, {1}, {}, 512);
    viewer.undoEraser();
    EXPECT_EQ(series->erasers.size(), 3u);
    EXPECT_EQ(other->erasers.size(), 1u);
    // No redo: the undone eraser has left the stack.
    EXPECT_EQ(viewer.manager.count(), 3);
    EXPECT_FALSE(viewer.manager.canRedo());
}

TEST_F(CellMouse, DuringARunErasersAreNeitherDrawnNorUndone) {
    auto cell = makeCell();
    const auto series = makeSeries();
    fill(*cell, series, {1}, {}, 512);
    cell->grab();
    modes().leftButtonAction = Action::erase;
    MouseDrag::drag(*cell, {110, 40}, {170, 100});
    ASSERT_EQ(series->erasers.size(), 1u);

    sharedData().runInProgress = true;
    MouseDrag::drag(*cell, {10, 10}, {90, 90});
    EXPECT_EQ(series->erasers.size(), 1u);
    EXPECT_FALSE(cell->drawRec);
    viewer.undoEraser();
    EXPECT_EQ(series->erasers.size(), 1u);

    sharedData().runInProgress = false;
    viewer.undoEraser();
    EXPECT_TRUE(series->erasers.empty());
}
