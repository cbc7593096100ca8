#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SeriesOpening.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ViewerWindows.h"

#include "dicom/DICOMFileReader.h"
#include "dicom/PatientInfo.h"
#include "dicom/Series.h"
#include "dicom/Study.h"
#include "platform/ConcurrentQueue.h"
#include "support/TestMainQueue.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Keeps every worker of the scan queue busy until released: loads queued meanwhile wait, as
// they do behind a running scan.
class BusyScanQueue {
public:
    BusyScanQueue() : workers_(sharedData().scanQueue->threadCount()) {
        for (unsigned i = 0; i < workers_; ++i) {
            sharedData().scanQueue->async([this] {
                std::unique_lock lock(mutex_);
                ++busy_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                --busy_;
                changed_.notify_all();
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return busy_ == workers_; });
    }
    ~BusyScanQueue() {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return busy_ == 0; });
    }
    BusyScanQueue(const BusyScanQueue&) = delete;
    BusyScanQueue& operator=(const BusyScanQueue&) = delete;

    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const unsigned workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned busy_ = 0;
    bool released_ = false;
};

// Shows into one cell of the viewer window while the scan queue's workers are all busy, so
// that each load waits in the queue. Three series of one patient, 4, 5 and 6 images, every
// sample of a series holding its own mark.
class SeriesShowRace : public CellTest {
protected:
    static constexpr std::uint16_t marks[] = {100, 1000, 3000};

    SeriesShowRace() {
        sharedData().imageViewerController = nullptr;
        setMainQueue(queue);
        std::vector<std::filesystem::path> files;
        for (int s = 0; s < 3; ++s) {
            for (int i = 1; i <= 4 + s; ++i) {
                ViewerImage image;
                image.name = "s" + std::to_string(s) + "i" + std::to_string(i);
                image.instance = i;
                image.seriesUID = "1.2.826.0.1.3680043.2.1143.88." + std::to_string(10 + s);
                image.samples.assign(static_cast<std::size_t>(image.width * image.height), marks[s]);
                files.push_back(ViewerFiles::make(folder, image));
            }
        }
        ViewerFiles::scan(files);
        window = ViewerWindows::imageViewer();
        window->showWindow();
        cell = window->imageViewers[0];
        for (int s = 0; s < 3; ++s) {
            sources[s] = std::make_unique<GraphicsView>(QRect(0, 0, 100, 100));
            sources[s]->series = seriesNumbered(s);
            sources[s]->patientIndex = 0;
        }
    }
    ~SeriesShowRace() override {
        const std::lock_guard lock(sharedData().patientMutex);
        sharedData().patientInfo.clear();
    }

    static std::shared_ptr<Series> seriesNumbered(int s) {
        const std::string uid = "1.2.826.0.1.3680043.2.1143.88." + std::to_string(10 + s);
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& series : sharedData().patientInfo.at(0)->StudyList.at(0)->SeriesList) {
            if (series->UID == uid) {
                return series;
            }
        }
        return nullptr;
    }

    // A drag copy of source s in the viewer, as a column drag or an opening makes one.
    QPointer<GraphicsView> giveCopy(int s) {
        sources[s]->draggingThumb = new GraphicsView(window->graphicsView);  // owned by the container
        sources[s]->draggingThumb->viewMode = GraphicsView::viewModes::dragthumb;
        sources[s]->draggingThumb->show();
        return sources[s]->draggingThumb;
    }

    void show(int s) { SeriesOpening::showSeries(*sources[s], *cell, QPointF(300, 300)); }

    // Runs the main queue and the event loop until series s has loaded into the cell and its
    // load has let go of it, then every step it posted.
    void settleOn(int s) {
        const auto expected = seriesNumbered(s);
        const bool settled = QTest::qWaitFor(
            [&] {
                bool started = false;
                {
                    const std::lock_guard lock(cell->stackLock);
                    started = cell->series == expected;
                }
                // Its steps are all posted once it has let go.
                const bool ended = started && !cell->loading;
                queue->drain();
                return ended;
            },
            10000);
        ASSERT_TRUE(settled);
        // The copies' deferred deletion.
        QTest::qWait(0);
    }

    // The cell holds series s's images and no other's.
    void expectOnly(int s) {
        const std::lock_guard lock(cell->stackLock);
        EXPECT_EQ(cell->series, seriesNumbered(s));
        EXPECT_EQ(cell->sequenceList.size(), static_cast<std::size_t>(4 + s));
        EXPECT_EQ(cell->rawImageStack.size(), cell->sequenceList.size());
        for (const auto& samples : cell->rawImageStack) {
            EXPECT_EQ(samples.value(0), marks[s]);
        }
        EXPECT_EQ(cell->lastSeq, 4 + s);
        EXPECT_EQ(cell->imageToDraw.load(), std::optional<bool>(true));
        EXPECT_EQ(cell->sliceInfoController->loadPct, SliceInfoViewController::notLoading);
    }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
    TempFolder folder;
    ViewerWindows windows;
    ImageViewerController* window = nullptr;
    GraphicsView* cell = nullptr;
    std::unique_ptr<GraphicsView> sources[3];
};

}  // namespace

// Two shows into one cell while every worker stays busy for longer than the poll limit: the
// first load, queued but not started, is superseded at once, so the second show does not
// wait for it and gets the cell; the first load then starts and does nothing.
TEST_F(SeriesShowRace, ASecondShowSupersedesALoadStillQueued) {
    const auto firstCopy = giveCopy(0);
    const auto secondCopy = giveCopy(1);
    {
        BusyScanQueue busy;
        show(0);
        EXPECT_TRUE(cell->loading) << "from the moment its load is queued";
        show(1);
        EXPECT_FALSE(cell->cancel) << "superseded, not asked to stop";
        EXPECT_TRUE(cell->loading) << "the second load's";
        QTest::qWait(SeriesOpening::pollLimit * SeriesOpening::pollMilliseconds + 500);
        EXPECT_FALSE(firstCopy) << "the superseded show's copy goes at once";
        EXPECT_TRUE(secondCopy) << "the second show did not give up";
        queue->drain();
    }
    settleOn(1);
    expectOnly(1);
    EXPECT_FALSE(firstCopy);
    EXPECT_FALSE(secondCopy);
    EXPECT_FALSE(sources[0]->draggingThumb);
    EXPECT_FALSE(sources[1]->draggingThumb);
}

// Reopening the viewer while a show's load still waits: the load never starts on the emptied
// cell, its copy goes (though its source has gone), and the new show gets the cell at once.
TEST_F(SeriesShowRace, AReopeningWhileALoadIsQueuedGetsOnlyTheNewSeries) {
    QPointer<GraphicsView> firstCopy;
    QPointer<GraphicsView> secondCopy;
    {
        BusyScanQueue busy;
        SeriesOpening::openAndShow(*sources[0]);
        firstCopy = sources[0]->draggingThumb;
        ASSERT_TRUE(firstCopy);
        ASSERT_TRUE(cell->loading);
        SeriesOpening::openAndShow(*sources[2]);
        secondCopy = sources[2]->draggingThumb;
        ASSERT_TRUE(secondCopy);
        EXPECT_EQ(cell->viewMode, GraphicsView::viewModes::full) << "set up for the new series at once";
        EXPECT_TRUE(cell->loading);
        // The old show's source goes, as a column thumbnail does when the column is refilled.
        sources[0].reset();
        QTest::qWait(0);
        EXPECT_FALSE(firstCopy);
        queue->drain();
    }
    settleOn(2);
    expectOnly(2);
    EXPECT_FALSE(firstCopy);
    EXPECT_FALSE(secondCopy);
}

namespace {

// Holds the first load that posts to the main queue inside that post, until released: the
// load is then known to be running. The test thread leaves the queue alone meanwhile (the
// post holds the queue's lock).
class HeldLoad {
public:
    explicit HeldLoad(TestMainQueue& queue) : state_(std::make_shared<State>()) {
        queue.onQueued = [state = state_](std::size_t) {
            std::unique_lock lock(state->mutex);
            if (state->released) {
                return;
            }
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        };
    }
    ~HeldLoad() { release(); }
    HeldLoad(const HeldLoad&) = delete;
    HeldLoad& operator=(const HeldLoad&) = delete;

    bool waitUntilHeld() {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->held; });
    }
    void release() {
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace

// A third show wins while the second still polls for the first's running load: the second
// gives way with its copy, and only the third series reaches the cell.
TEST_F(SeriesShowRace, AShowThatWinsWhileAnotherPollsLeavesNoCopy) {
    const QPointer<GraphicsView> copies[] = {giveCopy(0), giveCopy(1), giveCopy(2)};
    HeldLoad held(*queue);
    show(0);
    ASSERT_TRUE(held.waitUntilHeld());
    show(1);
    EXPECT_TRUE(cell->cancel) << "a running load is asked to stop";
    show(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !copies[1]; }, 5000)) << "the second show gave way";
    EXPECT_TRUE(copies[2]);
    held.release();
    settleOn(2);
    expectOnly(2);
    for (const auto& copy : copies) {
        EXPECT_FALSE(copy);
    }
}

// The source of a show waiting for a running load goes (its column emptied): once the load has
// stopped the show ends, and its copy goes with it, well before the poll limit.
TEST_F(SeriesShowRace, ASourceGoneWhileItsShowWaitsLeavesNoCopy) {
    const QPointer<GraphicsView> firstCopy = giveCopy(0);
    const QPointer<GraphicsView> secondCopy = giveCopy(1);
    HeldLoad held(*queue);
    show(0);
    ASSERT_TRUE(held.waitUntilHeld());
    show(1);
    sources[1].reset();
    held.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            queue->drain();
            return !cell->loading;
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !secondCopy; },
                                SeriesOpening::pollLimit * SeriesOpening::pollMilliseconds / 2));
    queue->drain();
    QTest::qWait(0);
    EXPECT_FALSE(firstCopy);
    const std::lock_guard lock(cell->stackLock);
    EXPECT_EQ(cell->series, seriesNumbered(0)) << "no load of the gone source's series";
}

// A load that ends by an exception (here: no memory for its first step) still lets go of its
// cell and removes its copy: the next show gets the cell.
TEST_F(SeriesShowRace, ALoadThatThrowsLetsGoOfItsCell) {
    const QPointer<GraphicsView> firstCopy = giveCopy(0);
    queue->onQueued = [thrown = std::make_shared<std::atomic<bool>>(false)](std::size_t) {
        if (!thrown->exchange(true)) {
            throw std::bad_alloc();
        }
    };
    show(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cell->loading; }, 10000));
    queue->drain();
    QTest::qWait(0);
    EXPECT_FALSE(firstCopy);
    EXPECT_FALSE(sources[0]->draggingThumb);
    EXPECT_EQ(cell->sliceInfoController->loadPct, SliceInfoViewController::notLoading);

    giveCopy(1);
    show(1);
    settleOn(1);
    expectOnly(1);
}

// Files of the first series filed by a scan while the cell loads it, is emptied by a reopening
// on another series and is shown the first again: the cell ends with every image of the first
// series and none of another's.
TEST_F(SeriesShowRace, FilesFiledWhileTheCellLoadsIsEmptiedAndShownAnewAllReachIt) {
    std::vector<std::filesystem::path> late;
    for (int i = 5; i <= 10; ++i) {
        ViewerImage image;
        // Numbered among the first ones and above them.
        image.name = "late" + std::to_string(i);
        image.instance = i % 2 == 0 ? i : -i;
        image.seriesUID = "1.2.826.0.1.3680043.2.1143.88.10";
        image.samples.assign(static_cast<std::size_t>(image.width * image.height), marks[0]);
        late.push_back(ViewerFiles::make(folder, image));
    }
    std::atomic<bool> filed{false};
    show(0);
    std::thread scan([&] {
        DICOMFileReader reader(sharedData().patientTree);
        for (const auto& path : late) {
            reader.readFile(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        filed = true;
    });
    int round = 0;
    while (!filed) {
        queue->drain();
        QTest::qWait(1);
        if (round == 3) {
            SeriesOpening::openAndShow(*sources[1]);
        } else if (round == 6) {
            show(0);
        }
        ++round;
    }
    scan.join();
    if (round <= 6) {
        show(0);
    }
    settleOn(0);
    const bool all = QTest::qWaitFor(
        [&] {
            queue->drain();
            const std::lock_guard lock(cell->stackLock);
            return !cell->loading && cell->sequenceList.size() == 4 + late.size();
        },
        10000);
    EXPECT_TRUE(all);
    const std::lock_guard lock(cell->stackLock);
    EXPECT_EQ(cell->series, seriesNumbered(0));
    ASSERT_EQ(cell->rawImageStack.size(), cell->sequenceList.size());
    ASSERT_EQ(cell->imageRefStack.size(), cell->sequenceList.size());
    for (const auto& samples : cell->rawImageStack) {
        EXPECT_EQ(samples.value(0), marks[0]);
    }
    EXPECT_TRUE(std::is_sorted(cell->sequenceList.begin(), cell->sequenceList.end()));
}

// The viewer is emptied while the cell's load runs on a worker: once the load has stopped, the
// cell holds no image of it, nor its series.
TEST_F(SeriesShowRace, ACellEmptiedWhileItLoadsKeepsNothingOfTheLoad) {
    const auto series = seriesNumbered(2);
    const long treeOnly = series.use_count();
    for (int round = 0; round < 20; ++round) {
        show(2);
        // Emptied as soon as the load is on its way (or, a small load, already done), at a
        // different moment each round.
        const auto reached = [&] {
            if (cell->loading) {
                return true;
            }
            const std::lock_guard lock(cell->stackLock);
            return cell->series == series;
        };
        ASSERT_TRUE(QTest::qWaitFor(reached, 5000)) << round;
        std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
        ViewerWindows::emptyViewers();
        const bool stopped = QTest::qWaitFor(
            [&] {
                queue->drain();
                return !cell->loading;
            },
            5000);
        ASSERT_TRUE(stopped) << round;
        queue->drain();
        const std::lock_guard lock(cell->stackLock);
        EXPECT_TRUE(cell->sequenceList.empty()) << round;
        EXPECT_TRUE(cell->rawImageStack.empty()) << round;
        EXPECT_TRUE(cell->imageStack.empty()) << round;
        EXPECT_FALSE(cell->series) << round;
    }
    {
        // A load lets go of the cell before its task ends and drops the series it was given:
        // a worker takes up one of these only once the task it ran before has gone.
        const BusyScanQueue drained;
    }
    queue->drain();
    EXPECT_EQ(series.use_count(), treeOnly);
}
