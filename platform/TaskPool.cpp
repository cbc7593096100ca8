#include "platform/TaskPool.h"

#include "platform/SystemLog.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

namespace {

constexpr int backgroundNiceness = 10;

// Linux keeps a nice value per thread: this lowers the calling thread's only. Best effort: a
// thread that cannot be lowered runs as before.
void lowerCallingThread() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, nice + backgroundNiceness);
    }
}

}  // namespace

TaskPool::TaskPool(std::string label, unsigned threads, ThreadPriority priority) : label_(std::move(label)) {
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this, priority] { work(priority); });
    }
}

TaskPool::~TaskPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    available_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
}

void TaskPool::push(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    available_.notify_one();
}

void TaskPool::work(ThreadPriority priority) {
    if (priority == ThreadPriority::background) {
        lowerCallingThread();
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // An async task has no caller to hand its exception to; the worker
        // must survive it, so it is logged rather than lost.
        try {
            task();
        } catch (const std::exception& error) {
            systemLog("task on queue " + label_ + " failed: " + error.what());
        } catch (...) {
            systemLog("task on queue " + label_ + " failed with an unknown exception");
        }
    }
}
