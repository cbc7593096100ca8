#include "viewer/core/WindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(WindowRenderer, MapsSamplesThroughTheWindow) {
    struct Case {
        std::int64_t center;
        std::int64_t width;
        std::vector<double> samples;
        std::vector<int> greys;
    };
    const Case cases[] = {
        {40,
         400,
         {-1000, -160, -159, -158, -100, 0, 40, 200, 239, 240, 1000},
         {0, 0, 0, 1, 38, 102, 128, 230, 255, 255, 255}},
        {0, 2, {1, 0, -1}, {255, 128, 0}},
        {5, 1, {5, 4}, {255, 0}},
        {5, 0, {5, 4}, {255, 0}},
        {5, -3, {4, 5, 3}, {255, 255, 0}},  // low 6 above high 4
    };
    for (const auto& c : cases) {
        const WindowRenderer renderer(c.center, c.width, 12);
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_EQ(renderer.grey(c.samples[i]), c.greys[i])
                << "centre " << c.center << " width " << c.width << " sample " << c.samples[i];
        }
    }
}

TEST(WindowRenderer, HostileValuesGiveDefinedGreys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const WindowRenderer normal(40, 400, 12);
    EXPECT_EQ(normal.grey(nan), 0);
    EXPECT_EQ(normal.grey(inf), 255);
    EXPECT_EQ(normal.grey(-inf), 0);
    EXPECT_EQ(normal.grey(1e300), 255);
    // 2^2000 is infinite: the scale is NaN and the inside of the window goes black.
    const WindowRenderer deep(40, 400, 2000);
    EXPECT_EQ(deep.grey(40), 0);
    EXPECT_EQ(deep.grey(240), 255);
    // Extreme centres and widths saturate instead of overflowing.
    const auto max = std::numeric_limits<std::int64_t>::max();
    const WindowRenderer wide(max, max, 16);
    EXPECT_EQ(wide.grey(0), 0);
    const WindowRenderer wider(-max, max, 16);
    EXPECT_EQ(wider.grey(0), 255);
}

TEST(WindowRenderer, ReadsOnlyTheFirstSampleOfEachPixel) {
    const std::vector<double> rgb = {1000, -1000, -1000, -1000, 1000, 1000, 40, 0, 0};
    std::vector<std::uint8_t> out(3);
    WindowRenderer(40, 400, 12).renderSerial(rgb, 3, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 128}));
}
