#include "app/shell/QtMainQueue.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

QtMainQueue::QtMainQueue() : mainThread_(std::this_thread::get_id()), wakeUp_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeUp_ < 0) {
        throw std::runtime_error("cannot make the main queue's eventfd");
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeUp_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { runQueuedTasks(); });
}

QtMainQueue::~QtMainQueue() {
    notifier_.reset();
    close(wakeUp_);
}

void QtMainQueue::async(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void QtMainQueue::wake() {
    const std::uint64_t one = 1;
    // Cannot fail short of the counter's 2^64 - 2 limit; a wake-up already
    // pending runs every waiting task too.
    [[maybe_unused]] const auto written = write(wakeUp_, &one, sizeof one);
}

void QtMainQueue::sync(std::function<void()> task) {
    if (isMainThread()) {
        task();
        return;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr failure;
    };
    auto completion = std::make_shared<Completion>();
    async([completion, &task] {
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(completion->mutex);
        completion->failure = failure;
        completion->done = true;
        completion->finished.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    completion->finished.wait(lock, [&] { return completion->done; });
    if (completion->failure) {
        std::rethrow_exception(completion->failure);
    }
}

bool QtMainQueue::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

// Runs one task at a time in the order queued. A task that opens a nested
// event loop (a modal alert) lets the tasks queued after it run inside that
// loop, as Qt's own queued calls do: those already waiting too, since the
// wake-up that brought them was drained before the task began.
void QtMainQueue::runQueuedTasks() {
    std::uint64_t pending = 0;
    [[maybe_unused]] const auto drained = read(wakeUp_, &pending, sizeof pending);
    for (;;) {
        std::function<void()> task;
        bool moreWaiting = false;
        {
            const std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
            moreWaiting = !tasks_.empty();
        }
        if (moreWaiting) {
            wake();
        }
        task();
    }
}
