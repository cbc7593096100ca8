#include "support/TestMainQueue.h"

#include "platform/PostAndWait.h"

#include <utility>

TestMainQueue::TestMainQueue() : mainThread_(std::this_thread::get_id()) {}

void TestMainQueue::async(std::function<void()> task) {
    // Notified under the lock: once the main thread has run the task, the poster is done
    // with the queue, so a test may end (and the queue go) right after its last notice.
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (onQueued) {
        onQueued(tasks_.size());
    }
    queued_.notify_all();
}

void TestMainQueue::sync(std::function<void()> task) {
    if (isMainThread()) {
        task();
        return;
    }
    postAndWait([this](std::function<void()> wrapped) { async(std::move(wrapped)); }, std::move(task));
}

bool TestMainQueue::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

bool TestMainQueue::runOne() {
    std::function<void()> task;
    {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
            return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

void TestMainQueue::drain() {
    while (runOne()) {
    }
}

bool TestMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // Wake on a new task, and now and then to re-check a condition that
        // changed without queueing anything.
        const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        queued_.wait_until(lock, wake, [this] { return !tasks_.empty(); });
        if (std::chrono::steady_clock::now() >= deadline && tasks_.empty()) {
            lock.unlock();
            return done();
        }
    }
}
