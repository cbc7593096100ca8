#include "platform/MemoryTrim.h"

#include "platform/DispatchQueue.h"

#include <malloc.h>

#include <atomic>

namespace {

std::atomic<bool> pending{false};
std::atomic<std::uint64_t> trims{0};

}  // namespace

void MemoryTrim::soon(DispatchQueue& queue) {
    if (pending.exchange(true)) {
        return;
    }
    queue.async([] {
        // Cleared first: memory freed while the trim runs asks for another.
        pending = false;
        malloc_trim(0);
        ++trims;
    });
}

std::uint64_t MemoryTrim::completed() {
    return trims.load();
}
