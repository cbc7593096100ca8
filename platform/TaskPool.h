#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How a pool's threads are scheduled against the process's other threads: background ones
// (a nice value 10 above the process's) leave the processors to the others while those are
// busy, and take what is left.
enum class ThreadPriority { normal, background };

// Worker threads taking tasks from one FIFO; the engine under both queue kinds.
// Destruction runs every task already queued (and those they queue) and joins.
class TaskPool {
public:
    TaskPool(std::string label, unsigned threads, ThreadPriority priority = ThreadPriority::normal);
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void push(std::function<void()> task);

private:
    void work(ThreadPriority priority);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
