#include "platform/DispatchQueue.h"

#include <future>
#include <memory>
#include <utility>

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::sync(std::function<void()> task)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    async([done, task = std::move(task)] {
        try {
            task();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

const std::string& DispatchQueue::label() const
{
    return label_;
}
