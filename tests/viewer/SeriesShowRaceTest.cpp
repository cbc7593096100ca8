#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SeriesOpening.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ViewerWindows.h"

#include "dicom/PatientInfo.h"
#include "dicom/Series.h"
#include "dicom/Study.h"
#include "platform/ConcurrentQueue.h"
#include "support/TestMainQueue.h"

#include <QTest>

#include <condition_variable>
#include <mutex>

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

// Two shows into one cell while the first one's load still waits for a worker: the cell
// counts as loading from the moment a load is queued, so the second show waits for it; the
// first load then starts on a cell that has moved on and does nothing.
TEST_F(SeriesShowRace, TwoShowsIntoOneCellLoadOneSeriesAtATime) {
    const auto firstCopy = giveCopy(0);
    const auto secondCopy = giveCopy(1);
    {
        BusyScanQueue busy;
        show(0);
        EXPECT_TRUE(cell->loading) << "from the moment its load is queued";
        show(1);
        EXPECT_TRUE(cell->cancel);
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
// cell, its copy goes (though its source has gone), and the new show gets the cell once it
// has let go.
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
        EXPECT_EQ(cell->viewMode, GraphicsView::viewModes::none) << "emptied, waiting for the old load";
        // The old show's source goes, as a column thumbnail does when the column is refilled.
        sources[0].reset();
        queue->drain();
    }
    settleOn(2);
    expectOnly(2);
    EXPECT_FALSE(firstCopy);
    EXPECT_FALSE(secondCopy);
}

// A third show wins while the second still polls for the first's queued load: the second
// gives way with its copy, and only the third series reaches the cell.
TEST_F(SeriesShowRace, AShowThatWinsWhileAnotherPollsLeavesNoCopy) {
    const QPointer<GraphicsView> copies[] = {giveCopy(0), giveCopy(1), giveCopy(2)};
    {
        BusyScanQueue busy;
        show(0);
        show(1);
        show(2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !copies[1]; }, 5000)) << "the second show gave way";
        EXPECT_TRUE(copies[0]) << "the first load still waits";
        queue->drain();
    }
    settleOn(2);
    expectOnly(2);
    for (const auto& copy : copies) {
        EXPECT_FALSE(copy);
    }
}
