#pragma once

#include <functional>
#include <memory>

// The thread that owns the user interface. Workers reach it only through this.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    virtual void async(std::function<void()> task) = 0;
    // Runs the task on the main thread and waits; inline when already there.
    virtual void sync(std::function<void()> task) = 0;
    virtual bool isMainThread() const = 0;
};

// The process-wide main queue. Throws std::logic_error if none is installed.
MainQueue& mainQueue();

// Installs the process-wide main queue. A replaced queue is kept alive so that
// a reference handed out earlier stays valid.
void setMainQueue(std::shared_ptr<MainQueue> queue);
