/*
 * Sends a line to syslog, then, under the registry's mutex, to the captures registered at that
 * moment. A capture registers itself on construction and leaves on destruction under that same
 * mutex, so it cannot disappear in the middle of an append. Locks are taken registry first, then
 * capture; keep that order.
 */
#include "platform/SystemLog.h"

#include <algorithm>
#include <syslog.h>

namespace {

struct CaptureRegistry {
    std::mutex mutex;
    std::vector<SystemLogCapture*> captures;
};

CaptureRegistry& registry() {
    static CaptureRegistry instance;
    return instance;
}

}  // namespace

void systemLog(std::string_view line) {
    // The line is data, never a format string.
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    for (auto* capture : r.captures) {
        capture->append(line);
    }
}

SystemLogCapture::SystemLogCapture() {
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    r.captures.push_back(this);
}

SystemLogCapture::~SystemLogCapture() {
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase(r.captures, this);
}

std::vector<std::string> SystemLogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void SystemLogCapture::append(std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}
