#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/Step3Controller.h"
#include "app/patients/ThumbnailStrip.h"
#include "app/Data.h"
#include "app/patients/ThumbnailCell.h"
#include "dicom/PatientInfo.h"
#include "platform/DispatchQueue.h"
#include "viewer/GraphicsView.h"

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class Strip : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        scanTheTreeAndShowTheFirstPatient();
    }

    std::vector<std::int64_t> cellPatients() {
        std::vector<std::int64_t> patients;
        for (auto* cell : stripCells()) {
            patients.push_back(cell->patientIndex.value_or(-1));
        }
        return patients;
    }
};

}  // namespace

TEST_F(Strip, APatientSwitchedWhileThumbnailsLoadLeavesOnlyTheNewPatientsCells) {
    // Clear the first patient's images so that showing her loads them again.
    table().clearSelection();
    settle();
    {
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : sharedData().patientInfo.at(0)->StudyList) {
            for (const auto& series : study->SeriesList) {
                ThumbnailCell::viewOf(*series)->imageToDraw = std::nullopt;
            }
        }
    }
    // Held after its first cell is up and its image read.
    gate->holdAtSyncCall(3);
    table().selectRow(0);
    ASSERT_TRUE(gate->waitUntilHeld());
    ASSERT_EQ(stripCells().size(), 1u);
    ASSERT_TRUE(table().thumbDrawRunning());
    table().selectRow(1);
    EXPECT_TRUE(table().cancelThumbDraw());
    gate->release();
    settle();
    EXPECT_EQ(cellPatients(), (std::vector<std::int64_t>{1, 1}));
    const auto cells = stripCells();
    EXPECT_EQ(cells[0]->x(), 1);
    EXPECT_EQ(cells[1]->x(), 102);
    EXPECT_EQ(sharedData().selectedPatientIndex, 1);
    EXPECT_FALSE(table().cancelThumbDraw());
}

TEST_F(Strip, ASwitchWhileTheRunWaitsToStartAlsoLeavesOnlyTheLastPatient) {
    std::atomic<bool> release{false};
    sharedData().thumbQueue->async([&] {
        while (!release) {
            std::this_thread::yield();
        }
    });
    table().selectRow(1);
    table().selectRow(0);
    table().selectRow(1);
    release = true;
    settle();
    EXPECT_EQ(cellPatients(), (std::vector<std::int64_t>{1, 1}));
}

TEST_F(Strip, TakesRoomFromTheTableAndGivesItBackWhenNoRowIsSelected) {
    auto* frame = delegate->page<Step3Controller>()->PatientListTable;
    auto* scroll = sharedData().thumbScrollView;
    ASSERT_NE(scroll, nullptr);
    ASSERT_FALSE(ThumbnailStrip::overlayScrollers(table())) << "the test style has legacy scrollers";
    EXPECT_EQ(scroll->height(), 140);
    EXPECT_TRUE(sharedData().thumbsDisplayed);
    EXPECT_TRUE(table().patientSelected());
    const int tableWithStrip = table().height();
    EXPECT_LE(tableWithStrip + 140, frame->height());

    table().resizeThumbview();
    EXPECT_EQ(scroll->height(), 140) << "the style did not change";
    table().thumbnailStrip().resizeThumbview(true);
    QApplication::processEvents();
    EXPECT_EQ(scroll->height(), 125);
    EXPECT_EQ(table().height(), tableWithStrip + 15);
    table().thumbnailStrip().resizeThumbview(false);
    QApplication::processEvents();
    EXPECT_EQ(scroll->height(), 140);

    table().clearSelection();
    settle();
    EXPECT_EQ(sharedData().thumbScrollView, nullptr);
    EXPECT_FALSE(sharedData().thumbsDisplayed);
    EXPECT_FALSE(sharedData().selectedPatientIndex.has_value());
    EXPECT_FALSE(table().patientSelected());
    EXPECT_EQ(table().height(), frame->height());
    // The document of the removed strip keeps its cells until the next strip.
    EXPECT_EQ(stripCells().size(), 2u);

    table().selectRow(1);
    settle();
    EXPECT_EQ(cellPatients(), (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(sharedData().thumbScrollView->height(), 140);
}

namespace {

// Holds the first render part queued on it by another thread than the one that made it (the
// strip's worker) until released, or for ten seconds at most; every other part, a paint's on
// the main thread too, runs at once. Holding the main thread would hold the release as well.
class HeldRenderQueue : public DispatchQueue {
public:
    HeldRenderQueue() : DispatchQueue("held render") {}

    void async(std::function<void()> task) override {
        if (std::this_thread::get_id() != maker_) {
            std::unique_lock lock(mutex_);
            if (!entered_) {
                entered_ = true;
                changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
            }
        }
        task();
    }
    bool entered() {
        const std::lock_guard lock(mutex_);
        return entered_;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    const std::thread::id maker_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

}  // namespace

// Showing a patient again renders each ready thumbnail again on the strip's worker; while that
// render is held, the thumbnail's lock is free and its paint runs.
TEST_F(Strip, AThumbnailRenderedAgainIsPaintedWithoutWaiting) {
    GraphicsView* view = stripCells().at(0);
    ASSERT_EQ(view->imageToDraw.load(), true);
    const QImage shown = view->grab().toImage();
    table().selectRow(1);
    settle();
    HeldRenderQueue held;
    view->renderQueue = &held;
    table().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] { return held.entered(); }));
    const bool free = view->stackLock.try_lock();
    if (free) {
        view->stackLock.unlock();
        EXPECT_EQ(view->grab().toImage(), shown) << "painted while the render is held";
    }
    EXPECT_TRUE(free) << "the render holds the thumbnail's lock";
    held.release();
    settle();
    view->renderQueue = nullptr;
    EXPECT_EQ(view->grab().toImage(), shown);
}
