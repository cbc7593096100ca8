/*
 * Adapts a TaskPool to the DispatchQueue interface, settling the thread count before the pool
 * starts.
 */
#include "platform/ConcurrentQueue.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

// hardware_concurrency may return 0 when unknown, which the minimum of 2 covers; an explicit
// request of 1 stays 1.
unsigned poolSize(unsigned requested) {
    if (requested != 0) {
        return requested;
    }
    return std::max(2U, std::thread::hardware_concurrency());
}

}  // namespace

// threadCount_ must stay declared before pool_, whose initialiser reads it.
ConcurrentQueue::ConcurrentQueue(std::string label, unsigned threads, ThreadPriority priority)
    : DispatchQueue(label), threadCount_(poolSize(threads)), pool_(std::move(label), threadCount_, priority) {}

ConcurrentQueue::~ConcurrentQueue() = default;

void ConcurrentQueue::async(std::function<void()> task) {
    pool_.push(std::move(task));
}

unsigned ConcurrentQueue::threadCount() const {
    return threadCount_;
}
