#pragma once

class DispatchQueue;

// Which pool a rendering's parts run on: a shown image's renders (a cell's paint, a step, a
// reset) have threads of their own, which the renders of images being loaded never take, so
// that what is on screen never waits behind a load.
enum class RenderLane { load, shown };

// The pools that run the parts of every window/level rendering. Their tasks only compute and
// never wait, so a rendering started from a busy scan-queue task (or from every scan worker
// at once) always gets its parts run.
class RenderQueue {
public:
    // The loads' lane.
    static DispatchQueue& shared();
    // The shown images' lane.
    static DispatchQueue& shown();
    static DispatchQueue& of(RenderLane lane);
};
