/*
 * Derives a fallback window from the pixel extremes in 128-bit arithmetic and saturates it to 64
 * bits.
 */
#include "viewer/core/DefaultWindow.h"

#include <limits>

namespace {

std::int64_t clampToInt64(__int128 value) {
    if (value > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

DefaultWindow DefaultWindow::choose(std::optional<std::int64_t> center, std::optional<std::int64_t> width,
                                    std::int64_t high, std::int64_t low) {
    // Wide arithmetic: extremes saturated from huge rescaled values must not overflow here.
    const __int128 sum = static_cast<__int128>(high) + low;
    // For the extreme 64-bit values this is 2^64 - 1, which the clamp turns into the largest
    // int64.
    const __int128 span = static_cast<__int128>(high) - low;
    DefaultWindow window;
    window.width = width.value_or(clampToInt64(span));
    // Extremes 0 and -5 give a centre of -2, not -3.
    window.center = center.value_or(clampToInt64(sum / 2));  // truncates toward zero
    return window;
}
