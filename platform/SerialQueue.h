#pragma once

#include "platform/DispatchQueue.h"
#include "platform/TaskPool.h"

#include <string>

// Runs tasks one at a time on one worker thread, in the order they were queued.
class SerialQueue : public DispatchQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    void async(std::function<void()> task) override;

private:
    TaskPool pool_;
};
