#include "viewer/core/WindowRenderer.h"

#include "viewer/core/SampleBuffer.h"

#include "platform/ConcurrentQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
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

namespace {

// Each grey as itself.
WindowRenderer::Palette greyRamp() {
    WindowRenderer::Palette palette;
    std::iota(palette.begin(), palette.end(), 0U);
    return palette;
}

// The rule a resampled pixel follows, written out plainly: the full rendering's greys of the
// four nearest pixel centres, blended in 256ths across, then down; past the first and last
// centres the edge pixel repeats.
std::uint32_t blendedGrey(const std::vector<std::uint8_t>& full, std::size_t padded, std::size_t width,
                          std::size_t height, double x, double y) {
    struct Axis {
        std::size_t near;
        std::size_t far;
        std::uint32_t weight;
    };
    const auto axis = [](double position, std::size_t size) -> Axis {
        const double centre = position - 0.5;
        if (!(centre > 0.0)) {
            return {0, 0, 0};
        }
        if (centre >= static_cast<double>(size - 1)) {
            return {size - 1, size - 1, 0};
        }
        const auto index = static_cast<std::size_t>(std::floor(centre));
        const auto weight = static_cast<std::uint32_t>(std::lround((centre - std::floor(centre)) * 256.0));
        return weight == 256 ? Axis{index + 1, index + 1, 0} : Axis{index, index + 1, weight};
    };
    const Axis column = axis(x, width);
    const Axis row = axis(y, height);
    const auto across = [&](std::size_t r) {
        return full[r * padded + column.near] * (256 - column.weight) + full[r * padded + column.far] * column.weight;
    };
    return (across(row.near) * (256 - row.weight) + across(row.far) * row.weight + 32768) >> 16;
}

}  // namespace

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
    const auto palette = greyRamp();

    // Columns 1 to 4 of rows 1 to 3, into rows of 6 pixels.
    WindowRenderer::Resampling part{1, 1, 1, 1, 4, 3, 6};
    std::vector<std::uint32_t> out(6 * 3, 7);
    renderer.renderResampled(queue, buffer, 4, part, palette, out);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 6; ++x) {
            EXPECT_EQ(out[y * 6 + x], x < 4 ? full[(y + 1) * 8 + x + 1] : 7U) << x << ", " << y;
        }
    }

    // Half a pixel across: the mean of two neighbours; before the first centre and after the
    // last, the edge pixel.
    WindowRenderer::Resampling shifted{-1.5, 0, 1, 1, 8, 1, 8};
    std::vector<std::uint32_t> row(8);
    renderer.renderResampled(queue, buffer, 4, shifted, palette, row);
    const auto mean = [&](std::size_t a, std::size_t b) { return static_cast<std::uint32_t>(full[a] + full[b] + 1) / 2; };
    EXPECT_EQ(row[0], full[0]);
    EXPECT_EQ(row[1], full[0]);
    EXPECT_EQ(row[2], mean(0, 1));
    EXPECT_EQ(row[3], mean(1, 2));
    EXPECT_EQ(row[6], full[4]);
    EXPECT_EQ(row[7], full[4]);

    // An output too small for its rows is left alone.
    std::vector<std::uint32_t> small(6 * 2, 7);
    renderer.renderResampled(queue, buffer, 4, part, palette, small);
    EXPECT_EQ(small, std::vector<std::uint32_t>(6 * 2, 7));
}

// Each kind of kept samples (and so each way of windowing them: through a table of every
// value the type holds, or sample by sample), enlarged, shrunk and shifted, on the queue or
// on the calling thread: every pixel is the plain rule's grey, shown through the palette.
TEST(WindowRenderer, ResamplingFollowsThePlainRuleForEveryKindOfSamples) {
    constexpr std::size_t width = 37;
    constexpr std::size_t padded = 40;
    constexpr std::size_t height = 23;
    struct Samples {
        std::int64_t low;
        std::int64_t high;
        double slope;
        double intercept;
        bool fractions;
        std::size_t bytesPerPixel;
    };
    const Samples kinds[] = {
        {0, 255, 1.0, 0.0, false, 1},          {-128, 127, 2.0, -5.0, false, 1},
        {0, 4095, 1.0, -1024.0, false, 2},     {-2000, 2000, 1.0, 0.0, false, 2},
        {-100000, 100000, 0.01, 3.0, false, 4}, {-500, 500, 1.0, 0.0, true, 8},
    };
    WindowRenderer::Palette inverted;
    for (std::uint32_t i = 0; i < 256; ++i) {
        inverted[i] = 0xFF000000U | (255 - i) * 0x010101U;
    }
    ConcurrentQueue queue("resample", 3);
    std::mt19937 random(11);
    for (const Samples& kind : kinds) {
        std::uniform_int_distribution<std::int64_t> stored(kind.low, kind.high);
        std::vector<double> values(padded * height, 0.0);
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const double fraction = kind.fractions ? 0.37 : 0.0;
                values[y * padded + x] = static_cast<double>(stored(random)) * kind.slope + kind.intercept + fraction;
            }
        }
        const SampleBuffer buffer = SampleBuffer::pack(values, 1, width, padded, height, kind.slope, kind.intercept);
        ASSERT_EQ(buffer.byteSize(), padded * height * kind.bytesPerPixel) << kind.low;
        const double centre = (static_cast<double>(kind.low + kind.high) / 2.0) * kind.slope + kind.intercept;
        const double span = static_cast<double>(kind.high - kind.low) * std::fabs(kind.slope) / 2.0;
        const WindowRenderer renderer(static_cast<std::int64_t>(centre), static_cast<std::int64_t>(span), 16);
        std::vector<std::uint8_t> full(padded * height);
        renderer.renderSerial(buffer, full);

        struct Case {
            double left, top, stepX, stepY;
            std::size_t outWidth, outHeight;
        };
        const Case cases[] = {
            {-3.2, -2.7, 0.07, 0.3, 256, 160},  {0.0, 0.0, 37.0 / 256.0, 23.0 / 160.0, 256, 160},
            {5.5, 3.25, 1.0, 1.0, 256, 160},   {0.4, 0.6, 0.9 / 1.28, 0.9 / 1.28, 256, 160},
            {0.0, 0.0, 1.28, 1.28, 30, 18},    {-1.0, 2.0, 2.56, 0.5, 14, 20},
        };
        for (const Case& c : cases) {
            const std::size_t stride = c.outWidth + 3;
            WindowRenderer::Resampling resampling{c.left, c.top, c.stepX, c.stepY, c.outWidth, c.outHeight, stride};
            std::vector<std::uint32_t> out(stride * c.outHeight, 7);
            renderer.renderResampled(queue, buffer, height, resampling, inverted, out);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < c.outHeight; ++y) {
                for (std::size_t x = 0; x < stride; ++x) {
                    const std::uint32_t expected =
                        x < c.outWidth ? inverted[blendedGrey(full, padded, width, height,
                                                              c.left + (static_cast<double>(x) + 0.5) * c.stepX,
                                                              c.top + (static_cast<double>(y) + 0.5) * c.stepY)]
                                       : 7U;
                    wrong += out[y * stride + x] != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0U) << "samples from " << kind.low << ", output " << c.outWidth << " x " << c.outHeight
                                 << " at steps " << c.stepX << ", " << c.stepY;
        }
    }
}
