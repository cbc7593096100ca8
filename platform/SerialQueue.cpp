/*
 * Forwards tasks to a one-thread TaskPool, whose FIFO and single worker give the ordering.
 */
#include "platform/SerialQueue.h"

#include <utility>

SerialQueue::SerialQueue(std::string label) : DispatchQueue(label), pool_(std::move(label), 1) {}

SerialQueue::~SerialQueue() = default;

void SerialQueue::async(std::function<void()> task) {
    pool_.push(std::move(task));
}
