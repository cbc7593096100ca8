#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Tells whoever follows a series that a file was filed into it. Listeners are called on the
// filing thread with the tree's lock held: they must only hand the news on (to a queue, an
// atomic), never wait or take another lock that a reader of the tree holds.
class FilingSignal {
public:
    using Listener = std::function<void()>;
    // The listener is called while the answer is held; dropping it stops the calls.
    [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);
    void notify();

private:
    std::mutex lock_;
    std::vector<std::weak_ptr<Listener>> listeners_;
};
