/*
 * Builds the blocking sync on top of the virtual async, so a subclass needs to supply only async
 * to get both.
 */
#include "platform/DispatchQueue.h"

#include "platform/PostAndWait.h"

#include <utility>

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::sync(std::function<void()> task) {
    postAndWait([this](std::function<void()> wrapped) { async(std::move(wrapped)); }, std::move(task));
}

const std::string& DispatchQueue::label() const {
    return label_;
}
