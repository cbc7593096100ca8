#pragma once

#include "platform/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A main queue for tests: the thread that constructs it is the main thread,
// and that thread runs the queued tasks when it drains.
class TestMainQueue : public MainQueue {
public:
    TestMainQueue();

    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;
    bool isMainThread() const override;

    // Runs every task queued, including those queued while draining.
    void drain();

    // Drains until done() holds or the timeout passes; returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs the oldest queued task; false when none was queued. Lets a test look between steps.
    bool runOne();

    // Told the queue's length after each post, under the queue's lock: a test can act at an
    // exact point of a worker's progress.
    std::function<void(std::size_t)> onQueued;

private:

    std::thread::id mainThread_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
};
