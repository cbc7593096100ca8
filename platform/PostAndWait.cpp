/*
 * Turns a post into a blocking call: the posted closure fulfils a promise, shared because
 * std::function needs a copyable closure, and get() rethrows what the task threw.
 */
#include "platform/PostAndWait.h"

#include <future>
#include <memory>
#include <utility>

void postAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done, task = std::move(task)] {
        try {
            task();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}
