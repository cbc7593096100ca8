#pragma once

#include "platform/MainQueue.h"

#include <QObject>

#include <functional>
#include <memory>

// The main queue over Qt's event loop. async posts a queued call; sync posts a
// blocking queued call, or runs the task inline when already on the main
// thread. A nested event loop (a modal alert) runs queued calls too, so a
// worker's sync call completes while an alert is open.
//
// Construct it on the thread that runs the QApplication.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(std::function<void()> task) override;
    // An exception the task throws reaches the caller.
    void sync(std::function<void()> task) override;
    bool isMainThread() const override;

private:
    // Lives on the main thread; queued calls are delivered to it.
    std::unique_ptr<QObject> receiver_;
};
