/*
 * Tests the main queue and the alerts shown through it, with the test's own thread acting as the
 * main thread. Work sent there from other threads runs only while the test calls drain or
 * runUntil, so a test must keep draining until its workers are finished and join them afterwards.
 * Joining first would block both sides.
 */
#include "platform/Alert.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Stands in for the user: it notes each alert and the kind of thread it arrived on, then returns a
// fixed answer. The vectors have no lock, so they are read only after the worker that asked has
// been joined.
class RecordingPresenter : public AlertPresenter {
public:
    explicit RecordingPresenter(std::shared_ptr<TestMainQueue> main) : main_(std::move(main)) {}

    std::size_t present(const Alert& alert) override {
        onMainThread.push_back(main_->isMainThread());
        alerts.push_back(alert);
        return answer;
    }

    std::vector<Alert> alerts;
    std::vector<bool> onMainThread;
    std::size_t answer = 1;

private:
    std::shared_ptr<TestMainQueue> main_;
};

// Each test gets a fresh TestMainQueue, installed before its body runs. Only the presenter is
// cleared afterwards; the queue stays installed until the next SetUp or setMainQueue call replaces
// it.
class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { setMainQueue(main); }
    void TearDown() override { setAlertPresenter(nullptr); }

    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
};

TEST_F(MainQueueTest, SyncFromAWorkerThreadRunsOnTheMainThreadWhileTheTestDrains) {
    // Four tasks share two threads, and each blocks in sync until the main thread has served it.
    // At most two can wait at a time, so the main thread has to go on draining after the first
    // ones.
    ConcurrentQueue workers("test.workers", 2);
    std::atomic<int> done{0};
    std::atomic<int> ranOnMain{0};
    for (int i = 0; i < 4; ++i) {
        workers.async([&] {
            mainQueue().sync([&] {
                if (main->isMainThread()) {
                    ++ranOnMain;
                }
            });
            ++done;
        });
    }
    EXPECT_TRUE(main->runUntil([&] { return done == 4; }, 10s));
    EXPECT_EQ(ranOnMain.load(), 4);
}

TEST_F(MainQueueTest, SyncOnTheMainThreadRunsInlineAndAsyncWaitsForTheDrain) {
    bool syncRan = false;
    // Already on the main thread, sync has to run the task itself: queuing it and waiting would
    // block the only thread able to run it.
    mainQueue().sync([&] { syncRan = true; });
    EXPECT_TRUE(syncRan);

    std::vector<int> order;
    mainQueue().async([&] {
        order.push_back(1);
        // Queued while the first task runs, so it lands behind the task that pushes 2. A single
        // drain must also run tasks added along the way, or the 3 would be missing.
        mainQueue().async([&] { order.push_back(3); });
    });
    mainQueue().async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    main->drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, RunUntilGivesUpAfterTheTimeout) {
    EXPECT_FALSE(main->runUntil([] { return false; }, 20ms));
}

TEST_F(MainQueueTest, SyncFromAWorkerThreadPassesTheTasksExceptionOn) {
    std::atomic<bool> threw{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // The exception has to be caught inside the thread, because one that leaves a thread's
        // function ends the program. finished is set on both paths, so runUntil does not wait in
        // vain.
        try {
            mainQueue().sync([] { throw std::runtime_error("main failed"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        finished = true;
    });
    EXPECT_TRUE(main->runUntil([&] { return finished.load(); }, 10s));
    worker.join();
    EXPECT_TRUE(threw);
}

TEST_F(MainQueueTest, AlertFromAWorkerThreadIsPresentedOnTheMainThreadAndAnswered) {
    auto presenter = std::make_shared<RecordingPresenter>(main);
    setAlertPresenter(presenter);
    // Starts at a value the presenter never returns, so the 1 checked below must have come through
    // showAlert.
    std::atomic<std::size_t> chosen{99};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        chosen = showAlert({AlertStyle::critical, "Upload failed", "Try again later.", {"Retry", "Cancel"}});
        finished = true;
    });
    EXPECT_TRUE(main->runUntil([&] { return finished.load(); }, 10s));
    worker.join();

    EXPECT_EQ(chosen.load(), 1U);
    ASSERT_EQ(presenter->alerts.size(), 1U);
    const Alert& alert = presenter->alerts.front();
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.message, "Upload failed");
    EXPECT_EQ(alert.informativeText, "Try again later.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Retry", "Cancel"}));
    EXPECT_EQ(presenter->onMainThread, std::vector<bool>{true});
}

TEST_F(MainQueueTest, AlertWithoutButtonsShowsOneOkButton) {
    // The button is supplied when the list is empty; a list with entries comes back unchanged.
    EXPECT_EQ(alertButtons(Alert{}), std::vector<std::string>{"OK"});
    EXPECT_EQ(alertButtons(Alert{AlertStyle::warning, "m", "", {"Yes", "No"}}),
              (std::vector<std::string>{"Yes", "No"}));
}

TEST_F(MainQueueTest, AlertWithoutAPresenterIsAnErrorNotASilentDefault) {
    // Relies on TearDown having removed the presenter of any earlier test.
    EXPECT_THROW(showAlert(Alert{}), std::logic_error);
}

// Uses no fixture, so it takes the queue away itself and does not depend on which tests ran
// before. GoogleTest does not allow TEST and TEST_F in one suite, hence the separate suite name.
TEST(MainQueue, MissingMainQueueIsAnError) {
    setMainQueue(nullptr);
    EXPECT_THROW(mainQueue(), std::logic_error);
}

}  // namespace
