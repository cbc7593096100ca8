#include "viewer/core/RenderQueue.h"

#include "platform/ConcurrentQueue.h"

DispatchQueue& RenderQueue::shared() {
    static ConcurrentQueue queue("render", 0);
    return queue;
}
