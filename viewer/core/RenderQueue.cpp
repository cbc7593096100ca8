#include "viewer/core/RenderQueue.h"

#include "platform/ConcurrentQueue.h"

DispatchQueue& RenderQueue::shared() {
    // Loads give way to what is on screen: the shown images' lane and the main thread.
    static ConcurrentQueue queue("render", 0, ThreadPriority::background);
    return queue;
}

DispatchQueue& RenderQueue::shown() {
    // One thread per part of a rendering.
    static ConcurrentQueue queue("render shown", 4);
    return queue;
}

DispatchQueue& RenderQueue::of(RenderLane lane) {
    return lane == RenderLane::shown ? shown() : shared();
}
