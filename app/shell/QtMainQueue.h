#pragma once

#include "platform/MainQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

// The main queue over Qt's event loop. async queues the task for the main
// thread's event loop; sync queues it and waits, or runs it inline when
// already on the main thread. Any event loop on the main thread runs queued
// tasks, a modal alert's included, so a worker's sync call completes while an
// alert is open.
//
// The tasks sit in a deque under a std::mutex and an eventfd wakes the event
// loop: every hand-over between threads is one the standard library (and so
// ThreadSanitizer) can see, not one inside Qt.
//
// Construct it on the thread that runs the QApplication.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(std::function<void()> task) override;
    // An exception the task throws reaches the caller.
    void sync(std::function<void()> task) override;
    bool isMainThread() const override;

private:
    void wake();
    void runQueuedTasks();

    const std::thread::id mainThread_;
    int wakeUp_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};
