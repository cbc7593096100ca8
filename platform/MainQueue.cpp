/*
 * Keeps the process-wide queue in one mutex-guarded slot. Installing another moves the old one
 * into a list that is not emptied, which is what keeps earlier references usable after the lock is
 * released.
 */
#include "platform/MainQueue.h"

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

struct MainQueueSlot {
    std::mutex mutex;
    std::shared_ptr<MainQueue> current;
    std::vector<std::shared_ptr<MainQueue>> retired;
};

MainQueueSlot& slot() {
    static MainQueueSlot instance;
    return instance;
}

}  // namespace

MainQueue& mainQueue() {
    auto& s = slot();
    const std::lock_guard lock(s.mutex);
    if (!s.current) {
        throw std::logic_error("no main queue installed");
    }
    return *s.current;
}

void setMainQueue(std::shared_ptr<MainQueue> queue) {
    auto& s = slot();
    const std::lock_guard lock(s.mutex);
    if (s.current) {
        s.retired.push_back(std::move(s.current));
    }
    s.current = std::move(queue);
}
