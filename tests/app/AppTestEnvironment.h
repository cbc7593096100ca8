#pragma once

#include "platform/Alert.h"

#include <QApplication>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The process's QApplication, made on first use on the test's main thread,
// with the Qt main queue installed.
QApplication& testApplication();

// The reading pause of questions and of the button that starts a run, for the test's scope;
// tests run without one unless they make one of these.
class ReadingPause {
public:
    explicit ReadingPause(std::chrono::milliseconds pause);
    ~ReadingPause();

    ReadingPause(const ReadingPause&) = delete;
    ReadingPause& operator=(const ReadingPause&) = delete;
};

// Runs the event loop until done() holds or the timeout passes; returns done().
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the application's event loop with `quitBy` posted to it; true when the application
// quit (its aboutToQuit came and the loop ended cleanly) within ten seconds.
bool quitsBy(const std::function<void()>& quitBy);

// Answers alerts as the test tells it to and keeps what it was shown.
class AnsweringAlertPresenter : public AlertPresenter {
public:
    std::size_t present(const Alert& alert) override;

    // The next answers, in order; once they run out, the first button.
    void answerWith(std::size_t button);
    // Runs while the next alert is open, as the user would look at the window
    // behind it; it may run the event loop, as a modal alert's own loop does.
    void whileOpen(std::function<void()> look);
    std::vector<Alert> shown() const;

    // Installs a new one as the process's presenter and returns it.
    static std::shared_ptr<AnsweringAlertPresenter> install();

private:
    mutable std::mutex mutex_;
    std::vector<Alert> shown_;
    std::deque<std::size_t> answers_;
    std::function<void()> look_;
};
