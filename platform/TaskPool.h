#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Worker threads taking tasks from one FIFO; the engine under both queue kinds.
// Destruction runs every task already queued (and those they queue) and joins.
class TaskPool {
public:
    TaskPool(std::string label, unsigned threads);
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void push(std::function<void()> task);

private:
    void work();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
