/*
 * Counts outstanding work under a mutex and wakes waiters when the count returns to zero.
 */
#include "platform/DispatchGroup.h"

#include <utility>

namespace {

// Leaves the group on scope exit, so a task that throws is still counted as finished.
class GroupLeaver {
public:
    explicit GroupLeaver(DispatchGroup& group) : group_(group) {}
    ~GroupLeaver() { group_.leave(); }
    GroupLeaver(const GroupLeaver&) = delete;
    GroupLeaver& operator=(const GroupLeaver&) = delete;

private:
    DispatchGroup& group_;
};

}  // namespace

DispatchGroup::~DispatchGroup() {
    wait();
}

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> task) {
    // Entering before the hand-over keeps a concurrent wait from seeing zero while the task is
    // queued.
    enter();
    try {
        queue.async([this, task = std::move(task)] {
            const GroupLeaver leaver(*this);
            task();
        });
    } catch (...) {
        // The task was not accepted, so nothing else would undo the enter and wait would block
        // forever.
        leave();
        throw;
    }
}

void DispatchGroup::enter() {
    const std::lock_guard lock(mutex_);
    ++pending_;
}

// Needs a matching earlier enter, since pending_ is unsigned and would wrap below zero.
void DispatchGroup::leave() {
    const std::lock_guard lock(mutex_);
    --pending_;
    // Notify under the lock: a waiter may destroy the group as soon as it sees zero.
    if (pending_ == 0) {
        finished_.notify_all();
    }
}

void DispatchGroup::wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
}
