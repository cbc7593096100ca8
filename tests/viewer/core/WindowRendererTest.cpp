#include "viewer/core/WindowRenderer.h"

#include "viewer/core/SampleBuffer.h"

#include "platform/ConcurrentQueue.h"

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

// Resampled rendering: whole-pixel steps give the full rendering's bytes; between pixel
// centres the greys are blended; past the edges the edge pixel repeats.
TEST(WindowRenderer, ResamplingAtWholeStepsGivesTheFullRenderingsBytes) {
    // 5 x 4 pixels in rows padded to 8, samples 0 to 19 x 50.
    std::vector<double> values(8 * 4, 0.0);
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 5; ++x) {
            values[y * 8 + x] = static_cast<double>(y * 5 + x) * 50.0;
        }
    }
    const SampleBuffer buffer = SampleBuffer::pack(values, 1, 5, 8, 4, 1.0, 0.0);
    const WindowRenderer renderer(500, 1000, 12);
    std::vector<std::uint8_t> full(8 * 4);
    renderer.renderSerial(buffer, full);
    ConcurrentQueue queue("resample", 2);

    // Columns 1 to 4 of rows 1 to 3, into rows of 6 bytes.
    WindowRenderer::Resampling part{1, 1, 1, 1, 4, 3, 6};
    std::vector<std::uint8_t> out(6 * 3, 7);
    renderer.renderResampled(queue, buffer, 4, part, out);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 6; ++x) {
            EXPECT_EQ(out[y * 6 + x], x < 4 ? full[(y + 1) * 8 + x + 1] : 7) << x << ", " << y;
        }
    }

    // Half a pixel across: the mean of two neighbours; before the first centre and after the
    // last, the edge pixel.
    WindowRenderer::Resampling shifted{-1.5, 0, 1, 1, 8, 1, 8};
    std::vector<std::uint8_t> row(8);
    renderer.renderResampled(queue, buffer, 4, shifted, row);
    const auto mean = [&](std::size_t a, std::size_t b) { return (full[a] + full[b] + 1) / 2; };
    EXPECT_EQ(row[0], full[0]);
    EXPECT_EQ(row[1], full[0]);
    EXPECT_EQ(row[2], mean(0, 1));
    EXPECT_EQ(row[3], mean(1, 2));
    EXPECT_EQ(row[6], full[4]);
    EXPECT_EQ(row[7], full[4]);

    // An output too small for its rows is left alone.
    std::vector<std::uint8_t> small(6 * 2, 7);
    renderer.renderResampled(queue, buffer, 4, part, small);
    EXPECT_EQ(small, std::vector<std::uint8_t>(6 * 2, 7));
}
