/*
 * Keeps one process-wide presenter behind a mutex and shows alerts through it on the main queue.
 */
#include "platform/Alert.h"

#include "platform/MainQueue.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<AlertPresenter> presenter;
};

// The local static is built on first use, so the slot is ready even for callers running during
// static initialisation.
PresenterSlot& slot() {
    static PresenterSlot instance;
    return instance;
}

// Returns a copy so that the lock is not held while an alert is open, and a presenter replaced
// meanwhile stays alive until its call ends.
std::shared_ptr<AlertPresenter> currentPresenter() {
    auto& s = slot();
    const std::lock_guard lock(s.mutex);
    return s.presenter;
}

}  // namespace

std::vector<std::string> alertButtons(const Alert& alert) {
    if (alert.buttons.empty()) {
        return {"OK"};
    }
    return alert.buttons;
}

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    auto& s = slot();
    const std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

std::size_t showAlert(const Alert& alert) {
    const auto presenter = currentPresenter();
    if (!presenter) {
        throw std::logic_error("no alert presenter installed");
    }
    std::size_t chosen = 0;
    // Capturing by reference relies on sync returning only after the task has run.
    mainQueue().sync([&] { chosen = presenter->present(alert); });
    return chosen;
}
