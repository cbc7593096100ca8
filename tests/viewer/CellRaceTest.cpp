/*
 * Runs series loads and an anonymization run in the background while the test's own thread plays
 * the main thread and works on the same cells. The fixture installs a TestMainQueue, so tasks
 * posted to the main thread run when a test calls runUntil or drain. The tests share one loop: a
 * runUntil of one millisecond runs what has been posted, and as long as the background work goes
 * on, the loop body adds a round of user actions. State shared with a load is read under the
 * cell's stackLock.
 */
#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SliceInfoViewController.h"

#include "anonymizer/AnonymizationRun.h"
#include "anonymizer/RunObserver.h"
#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class SilentObserver : public RunObserver {
public:
    void appendToReport(const std::string&) override {}
    void updateUploadProgress(double) override {}
};

class CellRace : public CellTest {
protected:
    // The queue member has its initializer, so it exists before this body installs it.
    CellRace() { setMainQueue(queue); }
    // Leaves a fresh queue behind, so that later posts do not land among this test's tasks.
    ~CellRace() override { setMainQueue(std::make_shared<TestMainQueue>()); }

    // Instance numbers start at 1 and locations rise with them: slice3 has instance 3 and location
    // 4.5.
    std::vector<std::filesystem::path> series(int count) {
        std::vector<std::filesystem::path> files;
        for (int i = 1; i <= count; ++i) {
            ViewerImage image;
            image.name = "slice" + std::to_string(i);
            image.width = 64;
            image.height = 64;
            image.instance = i;
            image.sliceLocation = i * 1.5;
            files.push_back(ViewerFiles::make(folder, image));
        }
        return files;
    }

    // Cells each loading the series on the scan queue, with the overlays that tell when the
    // loads have ended.
    struct Loads {
        std::vector<std::unique_ptr<GraphicsView>> cells;
        std::vector<std::unique_ptr<SliceInfoViewController>> overlays;
        bool ended() const {
            return std::all_of(overlays.begin(), overlays.end(), [](const auto& overlay) {
                return overlay->loadPct == SliceInfoViewController::notLoading;
            });
        }
    };
    // Cells and overlays live on the heap, so the raw pointers held by the queued tasks and the
    // cells stay valid when the vectors grow or Loads is returned. The caller must keep Loads
    // until ended() holds.
    Loads startLoads(const std::shared_ptr<Series>& loaded, int count) {
        Loads loads;
        for (int c = 0; c < count; ++c) {
            loads.cells.push_back(makeCell());
            loads.overlays.push_back(std::make_unique<SliceInfoViewController>());
            // Set before the load is queued, so that ended() does not take a load that has yet to
            // begin for a finished one.
            loads.overlays.back()->loadPct = -1;
            loads.cells.back()->sliceInfoController = loads.overlays.back().get();
            sharedData().scanQueue->async(
                [cell = loads.cells.back().get(), loaded] { cell->loadSeries(loaded, nullptr); });
        }
        return loads;
    }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
    TempFolder folder;
};

}  // namespace

// A load on the scan queue fills two cells while the main thread steps, syncs, drags the
// window and draws them.
TEST_F(CellRace, LoadWhileTheMainThreadStepsAndDraws) {
    ViewerFiles::scan(series(16));
    const auto loaded = ViewerFiles::firstSeries();
    auto first = makeCell();
    auto second = makeCell();
    SliceInfoViewController firstInfo;
    SliceInfoViewController secondInfo;
    first->sliceInfoController = &firstInfo;
    second->sliceInfoController = &secondInfo;
    firstInfo.loadPct = -1;
    secondInfo.loadPct = -1;
    for (GraphicsView* cell : {first.get(), second.get()}) {
        sharedData().scanQueue->async([cell, loaded] { cell->loadSeries(loaded, nullptr); });
    }
    modes().rightButtonAction = ImageToolbarController::buttonActions::window;
    const auto ended = [&] {
        return firstInfo.loadPct == SliceInfoViewController::notLoading &&
               secondInfo.loadPct == SliceInfoViewController::notLoading;
    };
    int round = 0;
    // False means that the loads still run after a millisecond of serving the queue, so another
    // round of user actions is mixed in.
    while (!queue->runUntil(ended, std::chrono::milliseconds(1))) {
        // True steps back and false forward: round 0 goes back, rounds 1 and 2 forward, a net step
        // forward in three rounds.
        first->changeImage(round % 3 == 0, -1);
        // Asks for indexes 0 to 6 in turn, whether or not the load has reached them.
        second->changeImage(std::nullopt, round % 7);
        MouseDrag::drag(*first, {100, 100}, {103, 101}, Qt::RightButton);
        first->grab();
        second->resetView();
        ++round;
    }
    const std::lock_guard lock(first->stackLock);
    // One entry per file: no image was lost or added twice under the interleaving.
    EXPECT_EQ(first->sequenceList.size(), 16u);
}

// A run reads the series' erasers while the user draws and undoes more on the same series.
TEST_F(CellRace, RunReadsErasersWhileTheyAreDrawn) {
    ViewerFiles::scan(series(6));
    auto cell = makeCell();
    // Called directly and not through the scan queue: the load returns before the run starts, and
    // the drain then runs what it posted.
    cell->loadSeries(ViewerFiles::firstSeries(), nullptr);
    queue->drain();
    // Painting sets drawRect and cropRect, which relate cell points to image pixels, before the
    // first eraser is drawn.
    cell->grab();
    modes().leftButtonAction = ImageToolbarController::buttonActions::erase;

    TempFolder out;
    Data& data = sharedData();
    data.send = false;
    data.save = true;
    data.destURL = out.path();
    data.wizPatientName = "Raced";
    // Taken on this thread before the worker starts; the worker holds a reference to it, so it
    // must live until the join.
    const RunSettings settings = data.runSettings();
    AnonymizationRun run(data.patientTree, std::make_shared<SilentObserver>(), nullptr, "http://127.0.0.1:1");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        run.anonymizeSelection(settings, {}, false);
        done = true;
    });
    int round = 0;
    // The worker is waited for with runUntil and not a bare join: a task it passed to sync would
    // block it until this thread runs that task.
    while (!queue->runUntil([&] { return done.load(); }, std::chrono::milliseconds(1))) {
        // The band is 50 points wide and moves right by one each round: from 100 to 150 in round
        // 0, from 149 to 199 in round 49, then back to the start.
        MouseDrag::drag(*cell, {100.0 + round % 50, 100}, {150.0 + round % 50, 150});
        // Undoes one eraser after every third drag, so the list both grows and shrinks while the
        // run reads it.
        if (round % 3 == 2) {
            viewer.undoEraser();
        }
        ++round;
    }
    worker.join();
    queue->drain();
    // Data outlives the test, and destURL names a folder that is removed when the test ends.
    data.save = false;
    data.destURL.reset();
    data.wizPatientName.reset();
}

// Paints, steps, erasers and window drags on a cell while its own load and the loads of two
// other cells run: whenever the main thread looks, the image shown is the one its number
// names, and every stack holds one entry per image.
TEST_F(CellRace, TheShownImageIsTheOneItsNumberNamesWhileItsOwnLoadRuns) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= 12; ++i) {
        ViewerImage image;
        image.name = "marked" + std::to_string(i);
        image.width = 64;
        image.height = 64;
        image.instance = i;
        // A flat picture of 100 times the instance number lets a single sample identify the image:
        // image 7 holds 700 throughout.
        image.samples.assign(static_cast<std::size_t>(image.width * image.height), static_cast<std::uint16_t>(i * 100));
        files.push_back(ViewerFiles::make(folder, image));
    }
    ViewerFiles::scan(files);
    const auto loaded = ViewerFiles::firstSeries();
    Loads loads = startLoads(loaded, 3);
    GraphicsView& cell = *loads.cells[0];
    const auto ended = [&loads] { return loads.ended(); };
    const auto expectConsistent = [&] {
        // Held for the whole check, so the load cannot change one stack between the comparisons.
        const std::lock_guard lock(cell.stackLock);
        const std::size_t images = cell.sequenceList.size();
        for (const std::size_t size : {cell.imageStack.size(), cell.rawImageStack.size(), cell.imageRefStack.size(),
                                       cell.imageState.size(), cell.positionStack.size(), cell.placeStack.size()}) {
            // A failed ASSERT leaves only this lambda, but that is enough to keep the indexing
            // below from running on stacks of unequal length.
            ASSERT_EQ(size, images);
        }
        // The load may not have added its first image yet, and then there is no shown entry to
        // index.
        if (images == 0) {
            return;
        }
        const std::size_t shown = cell.currentIndex;
        ASSERT_LT(shown, images);
        EXPECT_EQ(cell.currentSeq, cell.sequenceList[shown]);
        // The number, the samples and the file name must agree: with currentSeq 7 the first sample
        // is 700 and the file is marked7.dcm.
        EXPECT_EQ(cell.rawImageStack[shown].value(0), static_cast<double>(cell.currentSeq * 100));
        EXPECT_EQ(cell.imageRefStack[shown].file.filename(), "marked" + std::to_string(cell.currentSeq) + ".dcm");
        EXPECT_TRUE(std::is_sorted(cell.sequenceList.begin(), cell.sequenceList.end()));
    };
    int round = 0;
    while (!queue->runUntil(ended, std::chrono::milliseconds(1))) {
        cell.changeImage(round % 4 == 0, -1);
        modes().rightButtonAction = ImageToolbarController::buttonActions::window;
        MouseDrag::drag(cell, {100, 100}, {104, 102}, Qt::RightButton);
        modes().leftButtonAction = ImageToolbarController::buttonActions::erase;
        MouseDrag::drag(cell, {150, 150}, {170, 160});
        cell.grab();
        expectConsistent();
        ++round;
    }
    queue->drain();
    expectConsistent();
    const std::lock_guard lock(cell.stackLock);
    EXPECT_EQ(cell.sequenceList.size(), 12u);
}

// Steps onto images left stale by window drags, resets and copies, while the cell's own load
// and the loads of two other cells run and whole renders land: once all have ended, the
// image shown has its bitmap rendered with the present window, and a copy taken then too.
TEST_F(CellRace, StaleStepsResetsAndCopiesWhileItsOwnLoadRuns) {
    ViewerFiles::scan(series(12));
    const auto loaded = ViewerFiles::firstSeries();
    Loads loads = startLoads(loaded, 3);
    GraphicsView& cell = *loads.cells[0];
    const auto ended = [&loads] { return loads.ended(); };
    modes().rightButtonAction = ImageToolbarController::buttonActions::window;
    std::vector<std::unique_ptr<GraphicsView>> copies;
    int round = 0;
    while (!queue->runUntil(ended, std::chrono::milliseconds(1))) {
        // The drag is 3 to 7 points wide depending on the round, so successive rounds ask for
        // different window changes.
        MouseDrag::drag(cell, {100, 100}, {103.0 + round % 5, 101}, Qt::RightButton);
        cell.changeImage(round % 3 == 0, -1);
        if (round % 4 == 1) {
            cell.resetView();
        }
        // Copies are made in rounds 3, 7, 11 and so on, and kept to the test's end, so renders may
        // still land while they exist.
        if (round % 4 == 3) {
            copies.push_back(cell.copyView());
        }
        cell.grab();
        ++round;
    }
    queue->drain();
    // With the loads over, a last drag makes the bitmaps stale again, and the two steps move off
    // the image and back, so the final render starts from a stale one.
    MouseDrag::drag(cell, {100, 100}, {110, 104}, Qt::RightButton);
    cell.changeImage(false, -1);
    cell.changeImage(true, -1);
    const auto copy = cell.copyView();
    // The reference is rendered on this thread into a local buffer, with the window the last drag
    // left, and is compared with what arrives through the queue.
    const auto rendered = [&] {
        std::vector<std::uint8_t> bitmap;
        const std::lock_guard lock(cell.stackLock);
        bitmap = cell.imageStack[cell.currentIndex];
        EXPECT_TRUE(cell.renderBitmap(cell.currentIndex, bitmap, RenderLane::shown));
        return bitmap;
    }();
    // The cell must have both its state flag set and the expected pixels. Its lock is released
    // before the copy's is taken, so the two are not held together.
    const auto landed = [&] {
        {
            const std::lock_guard lock(cell.stackLock);
            if (!cell.imageState[cell.currentIndex] || cell.pixelData != rendered) {
                return false;
            }
        }
        const std::lock_guard lock(copy->stackLock);
        return copy->pixelData == rendered;
    };
    // Returns as soon as both bitmaps have landed; the 30 seconds are only the limit for a slow
    // render.
    EXPECT_TRUE(queue->runUntil(landed, std::chrono::seconds(30)));
    const std::lock_guard lock(cell.stackLock);
    EXPECT_EQ(cell.sequenceList.size(), 12u);
    EXPECT_EQ(cell.imageStack.size(), 12u);
}
