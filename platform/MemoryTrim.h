#pragma once

#include <cstdint>

class DispatchQueue;

// Hands the memory the allocator holds free back to the system. Freed blocks otherwise stay
// with the process (the allocator keeps them for later), so a viewer that let go of a series
// would still show its size in the system's monitor.
class MemoryTrim {
public:
    // Trims on the queue, off the caller's thread: once for every burst of requests (the cells
    // of a viewer letting go one after another) made before it runs.
    static void soon(DispatchQueue& queue);

    // The trims run so far.
    static std::uint64_t completed();
};
