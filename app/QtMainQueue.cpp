/*
 * Carries tasks to the thread of a privately held QObject through Qt's queued invocation.
 */
#include "app/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>

#include <exception>
#include <utility>

QtMainQueue::QtMainQueue() : receiver_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(std::function<void()> task)
{
    QMetaObject::invokeMethod(receiver_.get(), std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::sync(std::function<void()> task)
{
    // A blocking queued call to the caller's own thread would deadlock, so the task runs directly.
    if (isMainThread()) {
        task();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        receiver_.get(),
        [&task, &failure] {
            try {
                task();
            } catch (...) {
                // Exceptions must not escape into Qt's event loop, so this one is kept for the
                // waiting caller.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool QtMainQueue::isMainThread() const
{
    return QThread::currentThread() == receiver_->thread();
}
