#pragma once

#include <cstdint>
#include <optional>

// The window an image opens with: the file's own centre and width where it has them, else the
// middle and the span of its extremes. Centre and width are chosen independently.
struct DefaultWindow {
    std::int64_t center = 0;
    std::int64_t width = 0;

    static DefaultWindow choose(std::optional<std::int64_t> center, std::optional<std::int64_t> width,
                                std::int64_t high, std::int64_t low);
};
