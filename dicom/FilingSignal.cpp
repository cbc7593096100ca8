#include "dicom/FilingSignal.h"

#include <algorithm>

std::shared_ptr<FilingSignal::Listener> FilingSignal::listen(Listener listener) {
    auto held = std::make_shared<Listener>(std::move(listener));
    const std::lock_guard lock(lock_);
    std::erase_if(listeners_, [](const auto& listening) { return listening.expired(); });
    listeners_.push_back(held);
    return held;
}

void FilingSignal::notify() {
    std::vector<std::shared_ptr<Listener>> called;
    {
        const std::lock_guard lock(lock_);
        for (const auto& listening : listeners_) {
            if (auto listener = listening.lock()) {
                called.push_back(std::move(listener));
            }
        }
    }
    // Called without this lock: a listener dropped meanwhile is called once more at most,
    // which its owner's own checks allow for.
    for (const auto& listener : called) {
        (*listener)();
    }
}
