#include "platform/MemoryTrim.h"

#include "platform/DispatchQueue.h"

#include <malloc.h>

#include <atomic>

// Under a sanitizer the allocator is the sanitizer's, and the C library's own heap may never have
// been set up: trimming it reads through null pointers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVANE_OWN_ALLOCATOR 1
#endif
#endif

namespace {

std::atomic<bool> pending{false};
std::atomic<std::uint64_t> trims{0};

void trimHeap() {
#ifndef ORVANE_OWN_ALLOCATOR
    malloc_trim(0);
#endif
}

}  // namespace

void MemoryTrim::soon(DispatchQueue& queue) {
    if (pending.exchange(true)) {
        return;
    }
    queue.async([] {
        // Cleared first: memory freed while the trim runs asks for another.
        pending = false;
        trimHeap();
        ++trims;
    });
}

std::uint64_t MemoryTrim::completed() {
    return trims.load();
}
