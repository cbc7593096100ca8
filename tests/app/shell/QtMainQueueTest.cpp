/*
 * Checks how mainQueue() runs tasks posted from the main thread and from workers: their order,
 * inline sync, exceptions handed back to the caller, and progress while a modal loop or an alert
 * is open. Posted tasks run only while the main thread processes events, so the tests pump with
 * processEventsUntil or inside the alert's own loop. Worker tests start the thread, pump until a
 * flag is set and only then join, since joining first would block the thread that sync waits for.
 */
#include "AppTestEnvironment.h"

#include "app/shell/QtAlertPresenter.h"
#include "platform/MainQueue.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class QtMainQueueThread : public ::testing::Test {
protected:
    void SetUp() override { testApplication(); }
};

TEST_F(QtMainQueueThread, AsyncCallsRunInTheOrderPostedAfterTheCurrentTask) {
    std::vector<int> order;
    mainQueue().async([&] {
        order.push_back(1);
        // Posted while 2 and 3 are already queued, so it lands behind them: running task 1 turns
        // the queue from 1, 2, 3 into 2, 3, 4.
        mainQueue().async([&] { order.push_back(4); });
    });
    mainQueue().async([&] { order.push_back(2); });
    mainQueue().async([&] { order.push_back(3); });
    // async queues even when called on the main thread; a task run inline would already have left
    // an entry here.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(processEventsUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(QtMainQueueThread, SyncOnTheMainThreadRunsInline) {
    bool ran = false;
    // Posting and waiting would never return here, because the waiting thread is the one that has
    // to run the task.
    mainQueue().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(mainQueue().isMainThread());
}

TEST_F(QtMainQueueThread, WorkerCallsKeepTheirOrderAndRunOnTheMainThread) {
    std::vector<std::string> order;
    std::vector<bool> onMain;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        EXPECT_FALSE(mainQueue().isMainThread());
        auto record = [&](std::string name) {
            // The name is copied because record returns before the task runs. The vectors need no
            // lock: the tasks append on the main thread, which also reads them.
            return [&, name] {
                order.push_back(name);
                onMain.push_back(mainQueue().isMainThread());
            };
        };
        mainQueue().async(record("a1"));
        mainQueue().async(record("a2"));
        mainQueue().sync(record("s3"));
        // The sync call returned, so everything posted before it has run.
        mainQueue().async(record("a4"));
        finished = true;
    });
    // Both conditions are needed: finished can be set while a4 is still queued.
    EXPECT_TRUE(processEventsUntil([&] { return finished && order.size() == 4; }));
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "s3", "a4"}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true, true}));
}

TEST_F(QtMainQueueThread, SyncFromAWorkerPassesTheTasksExceptionOn) {
    std::atomic<bool> threw{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            mainQueue().sync([] { throw std::runtime_error("failed on main"); });
        } catch (const std::runtime_error&) {
            // Caught inside the thread, as an exception leaving a thread function ends the
            // process.
            threw = true;
        }
        finished = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(threw);
}

// Start-up posts the new-version prompt and the study list's refill back to
// back: the refill must run inside the prompt's loop, not after its answer.
TEST_F(QtMainQueueThread, ATaskQueuedBeforeAModalLoopOpensRunsInsideIt) {
    bool secondRan = false;
    bool ranInsideTheLoop = false;
    mainQueue().async([&] {
        QEventLoop modal;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (secondRan) {
                modal.quit();
            }
        });
        poll.start(5);
        // Bounds the loop at 5 s, so a second task that is held back fails the test instead of
        // hanging it.
        QTimer::singleShot(5000, &modal, &QEventLoop::quit);
        modal.exec();
        // Read as soon as the loop ends: after a timeout it is still false, even though the second
        // task runs later and satisfies the outer wait.
        ranInsideTheLoop = secondRan;
    });
    mainQueue().async([&] { secondRan = true; });
    EXPECT_TRUE(processEventsUntil([&] { return secondRan; }));
    EXPECT_TRUE(ranInsideTheLoop);
}

// A run waits on the main queue for every report line while the user may
// have an alert open: the wait must end without the alert being answered.
TEST_F(QtMainQueueThread, SyncFromAWorkerCompletesWhileAModalAlertIsOpen) {
    std::atomic<bool> alertOpen{false};
    std::atomic<bool> syncReturned{false};
    std::atomic<bool> syncRanOnMain{false};
    std::atomic<bool> syncRanWhileAlertOpen{false};

    std::thread worker([&] {
        while (!alertOpen) {
            std::this_thread::sleep_for(1ms);
        }
        mainQueue().sync([&] {
            syncRanOnMain = mainQueue().isMainThread();
            syncRanWhileAlertOpen = QApplication::activeModalWidget() != nullptr;
        });
        syncReturned = true;
    });

    bool closedByTimeout = false;
    QTimer watcher;
    QElapsedTimer clock;
    clock.start();
    // Ticks inside the alert's loop. The first tick that finds the box releases the worker; a
    // later one clicks the button once sync has returned or 10 s have passed.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        alertOpen = true;
        if (syncReturned || clock.elapsed() > 10000) {
            closedByTimeout = !syncReturned;
            box->buttons().front()->click();
        }
    });
    watcher.start(5);

    QtAlertPresenter presenter;
    presenter.present({AlertStyle::informational, "Working", "", {}});
    watcher.stop();
    worker.join();

    EXPECT_FALSE(closedByTimeout);
    EXPECT_TRUE(syncReturned);
    EXPECT_TRUE(syncRanOnMain);
    EXPECT_TRUE(syncRanWhileAlertOpen);
}

}  // namespace
