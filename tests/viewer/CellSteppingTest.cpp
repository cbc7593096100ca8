/*
 * Checks how a cell moves through the images of its stack: by index, by single steps, through the
 * slider, and along with other cells. Most of it goes through changeImage, which takes an index
 * when its first argument is nullopt, and otherwise steps to the next image for false or the
 * previous one for true. Code here that reaches into a stack directly holds that cell's stackLock.
 * Syncing depends on the scrollMethod that modes() holds for the cells together, and the reset
 * test has to pump a main queue before its result can be read.
 */
#include "CellFixture.h"

#include "viewer/GraphicsSlider.h"

#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using CellStepping = CellTest;

TEST_F(CellStepping, StepsSkipSeqsNotLoadedAndStopAtTheEnds) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {3, 5, 9});
    // Index 1 of 3, 5, 9 is seq 5: the number counts images and is not a seq.
    cell->changeImage(std::nullopt, 1);
    ASSERT_EQ(shownSeq(*cell), 5);
    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), 9);
    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), 9);
    cell->changeImage(true, -1);
    cell->changeImage(true, -1);
    EXPECT_EQ(shownSeq(*cell), 3);
    cell->changeImage(true, -1);
    EXPECT_EQ(shownSeq(*cell), 3);
    // Index 3 is one past the last of three images, so the request is ignored and seq 3 stays.
    cell->changeImage(std::nullopt, 3);
    EXPECT_EQ(shownSeq(*cell), 3);

    // While the load has built only 3 and 5 of the range 3 to 9, next from 5 waits for 9.
    auto partial = makeCell();
    fill(*partial, makeSeries(), {3, 5});
    {
        // Three fields describe the stack, so the range and the list grow under one lock, and the
        // cell is left with three seqs but two images.
        const std::lock_guard lock(partial->stackLock);
        partial->lastSeq = 9;
        partial->sequenceList.push_back(9);  // read, not built yet
    }
    partial->changeImage(false, -1);
    partial->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*partial), 5);
}

TEST_F(CellStepping, FarApartSeqsStepAtOnce) {
    auto cell = makeCell();
    // The largest seq has no successor: a search that added 1 to it would overflow. The gap of a
    // million million before it rules out trying each number in between, which the one second
    // limit below would catch.
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    fill(*cell, makeSeries(), {1, 1'000'000'000'000, top});
    const auto start = std::chrono::steady_clock::now();
    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), 1'000'000'000'000);
    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), top);
    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), top);
    cell->changeImage(true, -1);
    cell->changeImage(true, -1);
    EXPECT_EQ(shownSeq(*cell), 1);
    // Index 0 is shown, so its state stays true while the other two are marked for a new render.
    cell->invalidateImages(1, false);
    EXPECT_EQ(cell->imageState, (std::vector<bool>{true, false, false}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    auto bottom = makeCell();
    // The mirror case: nothing can be subtracted from the smallest seq, so previous has to stop
    // there without computing one.
    fill(*bottom, makeSeries(), {std::numeric_limits<std::int64_t>::min(), 0});
    bottom->changeImage(true, -1);
    EXPECT_EQ(shownSeq(*bottom), std::numeric_limits<std::int64_t>::min());
}

// Images sharing a seq are each a step of their own; a window change spares the one shown.
TEST_F(CellStepping, ImagesSharingASeqAreEachReached) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1, 1, 2});
    const auto shownIndex = [&] {
        const std::lock_guard lock(cell->stackLock);
        return cell->currentIndex;
    };
    cell->changeImage(false, -1);
    EXPECT_EQ(shownIndex(), 1u);
    EXPECT_EQ(shownSeq(*cell), 1);
    cell->changeImage(false, -1);
    EXPECT_EQ(shownIndex(), 2u);
    cell->changeImage(true, -1);
    // Index 1 is shown, and index 0 has the same seq 1. Only index 1 keeps its state, so the image
    // spared is found by index and not by seq.
    cell->invalidateImages(1, false);
    EXPECT_EQ(cell->imageState, (std::vector<bool>{false, true, false}));
    cell->changeImage(true, -1);
    EXPECT_EQ(shownIndex(), 0u);
    cell->changeImage(std::nullopt, 1);
    EXPECT_EQ(shownIndex(), 1u);
}

TEST_F(CellStepping, SliderReachesBothEnds) {
    auto cell = makeCell();
    std::vector<std::int64_t> seqs(94);
    std::iota(seqs.begin(), seqs.end(), 1);
    fill(*cell, makeSeries(), seqs);
    GraphicsSlider slider(cell.get());
    cell->slider = &slider;
    // With 94 images the maximum stands for index 93, which holds seq 94.
    slider.setValue(slider.maximum());
    EXPECT_EQ(shownSeq(*cell), 94);
    slider.setValue(slider.minimum());
    EXPECT_EQ(shownSeq(*cell), 1);
    // Stepping moves the slider along, to i / (count - 1).
    cell->changeImage(false, -1);
    // One step from index 0 gives 1 / 93, about 0.01075.
    EXPECT_NEAR(slider.doubleValue(), 1.0 / 93.0, 1e-6);
    EXPECT_EQ(shownSeq(*cell), 2);

    auto single = makeCell();
    // With one image count - 1 is 0, so the position i / (count - 1) has no value; the slider must
    // still leave the image shown.
    fill(*single, makeSeries(), {7});
    GraphicsSlider lone(single.get());
    single->slider = &lone;
    lone.setValue(lone.maximum());
    EXPECT_EQ(shownSeq(*single), 7);
}

namespace {

// Each call makes a new Series, so two CT cells below have the modality in common but not the
// series object.
std::shared_ptr<Series> seriesOf(const std::string& modality) {
    return std::make_shared<Series>("1.2." + modality, modality);
}

}  // namespace

TEST_F(CellStepping, SyncMovesCellsOfTheModalityToTheNearestSlice) {
    auto a = makeCell();
    auto b = makeCell();
    auto tie = makeCell();
    auto one = makeCell();
    auto mr = makeCell();
    auto unbuilt = makeCell();
    fill(*a, seriesOf("CT"), {1, 2, 3}, {0.0, 5.0, 10.0});
    fill(*b, seriesOf("CT"), {1, 2, 3, 4}, {1.0, 4.0, 9.0, 12.0});
    fill(*tie, seriesOf("CT"), {1, 2}, {4.0, 6.0});
    fill(*one, seriesOf("CT"), {1}, {5.0});
    fill(*mr, seriesOf("MR"), {1, 2, 3}, {0.0, 5.0, 10.0});
    fill(*unbuilt, seriesOf("CT"), {1, 2}, {0.0, 1.0});
    {
        // Position 10 is nearest, but its image is not built yet.
        const std::lock_guard lock(unbuilt->stackLock);
        // This leaves three positions and seqs against two built images, as in the middle of a
        // load.
        unbuilt->positionStack.push_back(10.0);
        unbuilt->sequenceList.push_back(3);
    }
    modes().scrollMethod = ImageToolbarController::syncScroll::unsync;
    // The tie cell is first moved to its second image with syncing off. Finding it on seq 1 later
    // then proves that the sync moved it.
    tie->changeImage(std::nullopt, 1);
    modes().scrollMethod = ImageToolbarController::syncScroll::sync;

    a->changeImage(std::nullopt, 1);
    // Cell a is at position 5. The positions 1, 4, 9 and 12 of b lie 4, 1, 4 and 7 away, so the
    // second image wins.
    EXPECT_EQ(shownSeq(*b), 2);
    EXPECT_EQ(shownSeq(*tie), 1) << "of equally near images the first wins";
    EXPECT_EQ(shownSeq(*one), 1);
    // The MR cell has an image at exactly 5, but another modality keeps it where it was.
    EXPECT_EQ(shownSeq(*mr), 1);
    a->changeImage(std::nullopt, 2);
    // From position 10 the nearest in b is 9, at distance 1, ahead of 12 at distance 2.
    EXPECT_EQ(shownSeq(*b), 3);
    EXPECT_EQ(shownSeq(*unbuilt), 2);
    EXPECT_EQ(shownSeq(*mr), 1);

    // A synced cell moves no others in turn; unsync moves none.
    b->changeImage(std::nullopt, 0);
    // Position 1 of b is nearest to 0 in a, so a goes back to its first image.
    EXPECT_EQ(shownSeq(*a), 1);
    modes().scrollMethod = ImageToolbarController::syncScroll::unsync;
    a->changeImage(std::nullopt, 2);
    EXPECT_EQ(shownSeq(*b), 1);

    // A cell without a series has no modality and matches nothing, not even its like.
    modes().scrollMethod = ImageToolbarController::syncScroll::sync;
    auto bare = makeCell();
    auto bare2 = makeCell();
    fill(*bare, nullptr, {1, 2}, {0.0, 5.0});
    fill(*bare2, nullptr, {1, 2}, {0.0, 5.0});
    bare->changeImage(std::nullopt, 1);
    EXPECT_EQ(shownSeq(*bare2), 1);
}

TEST_F(CellStepping, ResetRestoresZoomPanAndEachImagesWindow) {
    const auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    auto cell = makeCell();
    fill(*cell, makeSeries(), {1, 2});
    // Kept from before the window is changed, as the picture that the reset has to bring back.
    const auto shown = cell->pixelData;
    cell->zoomLevel = 300;
    cell->moveX = 12;
    cell->moveY = -4;
    {
        const std::lock_guard lock(cell->stackLock);
        cell->windowCenter = 500;
        cell->windowWidth = 10;
        cell->adjWindowCenter = 3;
        // The window is set before this render, which draws image 0 with it; the next line then
        // shows the result.
        cell->renderImage(0);
        cell->pixelData = cell->imageStack[0];
    }
    // Without a visible change here, the comparison after the reset would prove nothing.
    ASSERT_NE(cell->pixelData, shown);
    cell->resetView();
    EXPECT_EQ(cell->zoomLevel, 100.0);
    EXPECT_EQ(cell->moveX, 0);
    EXPECT_EQ(cell->moveY, 0);
    EXPECT_EQ(cell->adjWindowCenter, 0);
    EXPECT_FALSE(cell->windowCenter);
    EXPECT_FALSE(cell->windowWidth);
    // The shown image's bitmap follows once its whole render is done.
    EXPECT_TRUE(queue->runUntil(
        [&] {
            const std::lock_guard lock(cell->stackLock);
            return cell->imageState[0];
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(cell->pixelData, shown);
    // Only the shown image has been rendered again; the second is still marked as not done.
    EXPECT_EQ(cell->imageState, (std::vector<bool>{true, false}));
    setMainQueue(std::make_shared<TestMainQueue>());
}
