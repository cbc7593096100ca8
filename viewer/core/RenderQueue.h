#pragma once

class DispatchQueue;

// The pool that runs the parts of every window/level rendering. It is the render's own: its
// tasks only compute and never wait, so a rendering started from a busy scan-queue task (or
// from every scan worker at once) always gets its parts run.
class RenderQueue {
public:
    static DispatchQueue& shared();
};
