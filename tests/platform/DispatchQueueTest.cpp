/*
 * Tests the serial queue, the concurrent queue and the dispatch group for order, real concurrency,
 * thread priority and waiting. Tasks write to locals of the test, which are read only after sync,
 * group.wait or the queue's destructor has made sure that the tasks are done. Locals that tasks
 * refer to must therefore outlive that point.
 */
#include "platform/ConcurrentQueue.h"
#include "platform/DispatchGroup.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SerialQueue, RunsTasksInTheOrderTheyWereQueuedFromAnotherThread) {
    // Needs no lock: the queue's single worker does all the writing, and the end of the block
    // destroys the queue, which finishes the remaining tasks before order is read.
    std::vector<int> order;
    {
        SerialQueue queue("test.serial");
        for (int i = 0; i < 200; ++i) {
            queue.async([&order, i] { order.push_back(i); });
        }
    }
    ASSERT_EQ(order.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueue, SyncWaitsForTheTaskAndPassesItsExceptionOn) {
    SerialQueue queue("test.serial");
    std::thread::id ranOn;
    // A plain variable is enough, because sync returns only after the task has run.
    queue.sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // The task throws on the worker, but sync rethrows to its caller, so the exception can be
    // checked here.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The worker survived the exception.
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST(ConcurrentQueue, DefaultsToAtLeastTwoThreads) {
    ConcurrentQueue queue("test.concurrent");
    EXPECT_GE(queue.threadCount(), 2U);
    EXPECT_EQ(queue.label(), "test.concurrent");
}

TEST(ConcurrentQueue, RunsTasksConcurrentlyOnSeparateThreads) {
    ConcurrentQueue queue("test.concurrent", 2);
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::atomic<int> metEachOther{0};
    DispatchGroup group;
    for (int i = 0; i < 2; ++i) {
        // With one thread the first task would wait out its 10 seconds alone, and only the second
        // would then see count == 2, giving 1 instead of 2. The wait releases the mutex, which
        // lets the other task in to raise count.
        group.async(queue, [&] {
            std::unique_lock lock(mutex);
            ++count;
            arrived.notify_all();
            // Only two tasks running at the same time can both get past this.
            if (arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count == 2; })) {
                ++metEachOther;
            }
        });
    }
    group.wait();
    EXPECT_EQ(metEachOther.load(), 2);
}

TEST(ConcurrentQueue, BackgroundThreadsRunTenNiceStepsBelowTheCreator) {
    // On Linux a nice value belongs to the thread, and getpriority accepts a thread id here, so
    // the result is that of the thread running the lambda.
    const auto niceness = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int own = niceness();
    int seen = 0;
    ConcurrentQueue background("test.background", 2, ThreadPriority::background);
    background.sync([&] { seen = niceness(); });
    // 19 is the highest nice value Linux allows: a creator at 0 gives 10, one at 12 gives 19 and
    // not 22.
    EXPECT_EQ(seen, std::min(own + 10, 19));
    ConcurrentQueue normal("test.normal", 2);
    normal.sync([&] { seen = niceness(); });
    EXPECT_EQ(seen, own);
    EXPECT_EQ(niceness(), own) << "only the pool's threads are lowered";
}

TEST(ConcurrentQueue, DestructionRunsEveryQueuedTaskThreadSafely) {
    // Atomic because four threads count at once; in the serial test above a plain vector would do.
    std::atomic<int> ran{0};
    {
        ConcurrentQueue queue("test.concurrent", 4);
        for (int i = 0; i < 1000; ++i) {
            queue.async([&ran] { ++ran; });
        }
    }
    EXPECT_EQ(ran.load(), 1000);
}

TEST(DispatchGroup, WaitReturnsOnlyAfterEveryTaskOnSeveralThreadsFinished) {
    ConcurrentQueue queue("test.concurrent", 4);
    SerialQueue serial("test.serial");
    DispatchGroup group;
    std::atomic<int> finished{0};
    for (int i = 0; i < 50; ++i) {
        // The cast gives both branches the common base type, without which the conditional would
        // not compile. Even numbers go to the concurrent queue and odd ones to the serial queue,
        // 25 each.
        group.async(i % 2 == 0 ? static_cast<DispatchQueue&>(queue) : serial, [&finished] {
            // The pause makes it likely that tasks are still running when wait is called, so a
            // wait that returned too early would be noticed.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++finished;
        });
    }
    group.wait();
    EXPECT_EQ(finished.load(), 50);
}

TEST(DispatchGroup, ATaskThatThrowsStillLeavesTheGroup) {
    // Declared before the queue and so destroyed after it: the capture is in place for whatever
    // the worker logs.
    SystemLogCapture capture;
    SerialQueue queue("test.serial");
    DispatchGroup group;
    group.async(queue, [] { throw std::runtime_error("task failed"); });
    group.wait();

    // The group and its queue go on: the next task runs and the group waits for it again.
    // On a serial queue it starts only once the failure above has been logged (the group
    // is left while the exception is on its way to the queue's worker).
    bool ran = false;
    group.async(queue, [&ran] { ran = true; });
    group.wait();
    EXPECT_TRUE(ran);
    // Exactly one line is expected, made of the queue's label and the exception's text; the second
    // task must add nothing.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"task on queue test.serial failed: task failed"});
}

}  // namespace
