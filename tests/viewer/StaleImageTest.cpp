#include "CellFixture.h"

#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Images whose bitmaps were rendered with a window the cell no longer has, as after a window
// drag: a step, a reset or a copy shows them with the present window at once, and their
// bitmaps follow once a whole render, handed to the main queue, is done.
class StaleImage : public CellTest {
protected:
    StaleImage() {
        setMainQueue(queue);
        // The fresh cells compared with stay where they are.
        modes().scrollMethod = ImageToolbarController::syncScroll::unsync;
    }
    ~StaleImage() override { setMainQueue(std::make_shared<TestMainQueue>()); }

    // Three 32 x 32 images of random 12-bit samples, each with its own window; every render
    // runs at once on the thread that asks for it, and only its hand-over waits for the queue.
    std::unique_ptr<GraphicsView> filledCell() {
        auto cell = makeCell();
        cell->renderQueue = &lane;
        const std::lock_guard lock(cell->stackLock);
        cell->startSeries(makeSeries(), 1, 3);
        for (std::int64_t seq = 1; seq <= 3; ++seq) {
            PixelFile fixture;
            fixture.geometry(32, 32, 16).samples16(randomSamples(32 * 32, static_cast<std::uint32_t>(seq)));
            fixture.file->bitsStored = 12;
            fixture.file->windowCenter = 1500 + seq * 200;
            fixture.file->windowWidth = 3000;
            fixture.file->seq = seq;
            fixture.file->url = "/stale/image" + std::to_string(seq);
            EXPECT_TRUE(cell->addImage(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0,
                                       seq, 0.0));
        }
        cell->showImage(0);
        cell->imageToDraw = true;
        return cell;
    }

    // The user's window; every bitmap is then stale.
    static void setWindow(GraphicsView& cell) {
        const std::lock_guard lock(cell.stackLock);
        cell.windowCenter = 1200;
        cell.windowWidth = 900;
        cell.adjWindowCenter = 35;
        cell.ImageStack::invalidateImages(0, true);
    }

    // The same images with the user's window, each rendered anew with it.
    std::unique_ptr<GraphicsView> freshCell() {
        auto cell = filledCell();
        setWindow(*cell);
        const std::lock_guard lock(cell->stackLock);
        for (std::size_t i = 0; i < cell->imageStack.size(); ++i) {
            cell->renderImage(i);
            cell->imageState[i] = true;
        }
        cell->pixelData = cell->imageStack[0];
        return cell;
    }

    static std::vector<std::uint8_t> bitmap(GraphicsView& cell, std::size_t index) {
        const std::lock_guard lock(cell.stackLock);
        return cell.imageStack.at(index);
    }
    static std::vector<std::uint8_t> shownBitmap(GraphicsView& cell) {
        const std::lock_guard lock(cell.stackLock);
        return cell.pixelData;
    }
    static bool stale(GraphicsView& cell) {
        const std::lock_guard lock(cell.stackLock);
        return !cell.imageState.at(cell.currentIndex);
    }
    static QImage painted(GraphicsView& cell) { return cell.grab().toImage(); }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
    InlineQueue lane;
};

}  // namespace

TEST_F(StaleImage, AStepShowsTheImageWithThePresentWindowBeforeAndAfterItsWholeRenderLands) {
    auto cell = filledCell();
    setWindow(*cell);
    auto fresh = freshCell();
    fresh->changeImage(false, -1);
    const auto before = bitmap(*cell, 1);
    const auto third = bitmap(*cell, 2);
    ASSERT_NE(before, bitmap(*fresh, 1));

    cell->changeImage(false, -1);
    EXPECT_EQ(shownSeq(*cell), 2);
    EXPECT_TRUE(stale(*cell)) << "no whole render on the GUI thread";
    EXPECT_EQ(shownBitmap(*cell), before);
    EXPECT_EQ(painted(*cell), painted(*fresh)) << "shown at once with the present window";

    queue->drain();
    EXPECT_FALSE(stale(*cell));
    EXPECT_EQ(shownBitmap(*cell), bitmap(*fresh, 1));
    EXPECT_EQ(bitmap(*cell, 1), bitmap(*fresh, 1));
    EXPECT_EQ(painted(*cell), painted(*fresh));
    EXPECT_EQ(bitmap(*cell, 2), third) << "only the shown image is rendered";
}

// Steps over several stale images while one whole render runs: one more follows it, for the
// image shown when it lands, and an image the window left meanwhile keeps its stale bitmap.
TEST_F(StaleImage, StepsWhileAWholeRenderRunsEndWithTheShownImageRendered) {
    auto cell = filledCell();
    setWindow(*cell);
    auto fresh = freshCell();
    const auto third = bitmap(*cell, 2);
    cell->changeImage(false, -1);
    cell->changeImage(false, -1);
    cell->changeImage(true, -1);
    queue->drain();
    EXPECT_EQ(shownSeq(*cell), 2);
    EXPECT_EQ(shownBitmap(*cell), bitmap(*fresh, 1));
    EXPECT_EQ(bitmap(*cell, 2), third) << "stepped past before a render reached it";

    cell->changeImage(false, -1);
    {
        const std::lock_guard lock(cell->stackLock);
        cell->adjWindowCenter += 10;
    }
    queue->drain();
    EXPECT_TRUE(stale(*cell)) << "the window changed while it rendered";
    EXPECT_EQ(bitmap(*cell, 2), third);
}

TEST_F(StaleImage, AResetShowsEachImagesOwnWindowAtOnceAndItsBitmapFollows) {
    auto cell = freshCell();
    auto own = filledCell();
    const auto before = shownBitmap(*cell);
    ASSERT_NE(before, shownBitmap(*own));

    cell->resetView();
    EXPECT_TRUE(stale(*cell)) << "no whole render on the GUI thread";
    EXPECT_EQ(shownBitmap(*cell), before);
    EXPECT_EQ(painted(*cell), painted(*own)) << "shown at once with its own window";

    queue->drain();
    EXPECT_FALSE(stale(*cell));
    EXPECT_EQ(shownBitmap(*cell), shownBitmap(*own));
    EXPECT_EQ(painted(*cell), painted(*own));
}

TEST_F(StaleImage, ACopyGetsTheBitmapWithThePresentWindowOnceRendered) {
    auto cell = filledCell();
    setWindow(*cell);
    auto fresh = freshCell();
    const auto before = shownBitmap(*cell);

    auto copy = cell->copyView();
    EXPECT_EQ(shownBitmap(*copy), before) << "no whole render on the GUI thread";
    queue->drain();
    EXPECT_EQ(shownBitmap(*copy), shownBitmap(*fresh));

    // A copy gone before its render lands takes nothing with it.
    auto gone = cell->copyView();
    gone.reset();
    queue->drain();
}
