#pragma once

#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// Tracks tasks handed to queues so that one can wait for all of them.
// Destruction waits as well, so no task outlives the group it reports to.
class DispatchGroup {
public:
    DispatchGroup() = default;
    ~DispatchGroup();

    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void async(DispatchQueue& queue, std::function<void()> task);

    // Marks work the group waits for that is not a queued task.
    void enter();
    void leave();

    void wait();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t pending_ = 0;
};
