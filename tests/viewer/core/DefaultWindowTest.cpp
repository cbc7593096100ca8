/*
 * Checks, in one table of cases, how a default window is chosen. A centre or width the file gives
 * is taken as it is, and one that is missing is worked out alone from the highest and lowest
 * value.
 */
#include "viewer/core/DefaultWindow.h"

#include <gtest/gtest.h>

#include <limits>

TEST(DefaultWindow, TakesFileValuesElseTheExtremes) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::optional<std::int64_t> center;
        std::optional<std::int64_t> width;
        std::int64_t high;
        std::int64_t low;
        std::int64_t expectedCenter;
        std::int64_t expectedWidth;
    };
    // A missing centre is the midpoint, (3000 - 1024) / 2 = 988, and a missing width the distance,
    // 3000 + 1024 = 4024. In the last two rows the distance, then the sum, passes the signed
    // 64-bit range.
    const Case cases[] = {
        {40, 400, 3000, -1024, 40, 400},
        {std::nullopt, std::nullopt, 3000, -1024, 988, 4024},
        {40, std::nullopt, 1000, 0, 40, 1000},
        {std::nullopt, 300, 1000, 0, 500, 300},
        {std::nullopt, std::nullopt, -1, -4, -2, 3},  // truncation toward zero
        {std::nullopt, std::nullopt, 0, 0, 0, 0},
        // Saturated extremes of a hostile slope must not overflow.
        {std::nullopt, std::nullopt, max, min, 0, max},
        {std::nullopt, std::nullopt, max, max - 1, max - 1, 1},
    };
    for (const auto& c : cases) {
        const auto window = DefaultWindow::choose(c.center, c.width, c.high, c.low);
        EXPECT_EQ(window.center, c.expectedCenter) << c.high << " " << c.low;
        EXPECT_EQ(window.width, c.expectedWidth) << c.high << " " << c.low;
    }
}
