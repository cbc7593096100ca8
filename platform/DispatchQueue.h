#pragma once

#include <functional>
#include <string>

// A queue of tasks in the sense of the design: code hands work to a queue and
// either returns at once (async) or waits for the task to have run (sync).
class DispatchQueue {
public:
    virtual ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    virtual void async(std::function<void()> task) = 0;

    // Runs the task on the queue and waits for it; an exception the task
    // throws reaches the caller. Calling it from a task of the same serial
    // queue deadlocks, as it would on any serial queue.
    virtual void sync(std::function<void()> task);

    const std::string& label() const;

protected:
    explicit DispatchQueue(std::string label);

private:
    std::string label_;
};
