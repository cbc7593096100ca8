#pragma once

#include <functional>

// Hands `task` to `post` and waits until it has run somewhere else. An
// exception the task throws reaches the caller; a task dropped unrun (its
// queue destroyed) raises std::future_error rather than waiting for ever.
void postAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> task);
