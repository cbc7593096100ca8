#pragma once

#include "platform/DispatchQueue.h"
#include "platform/TaskPool.h"

#include <string>

// Runs tasks on a pool of threads, several at once, started in FIFO order.
class ConcurrentQueue : public DispatchQueue {
public:
    // threads = 0 takes the hardware concurrency, at least 2.
    explicit ConcurrentQueue(std::string label, unsigned threads = 0,
                             ThreadPriority priority = ThreadPriority::normal);
    ~ConcurrentQueue() override;

    void async(std::function<void()> task) override;

    unsigned threadCount() const;

private:
    unsigned threadCount_;
    TaskPool pool_;
};
