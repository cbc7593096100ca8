// Window/level rendering of 16-bit images, one serial loop against the four parts run on the
// render pool, and the memory one loaded slice holds.
#include "viewer/core/GreyBitmap.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/RenderQueue.h"
#include "viewer/core/WindowRenderer.h"

#include "dicom/ImgFile.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<double> samples(std::size_t side) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> distribution(0, 65535);
    std::vector<double> values(side * side);
    for (auto& value : values) {
        value = static_cast<double>(distribution(generator)) - 1024.0;
    }
    return values;
}

void perPixel(benchmark::State& state, std::size_t pixels) {
    state.counters["per_pixel"] = benchmark::Counter(
        static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A window drag changes the window on every event: each iteration renders with a new centre.
template <typename Render>
void renderDrag(benchmark::State& state, Render render) {
    const auto side = static_cast<std::size_t>(state.range(0));
    const auto values = samples(side);
    std::vector<std::uint8_t> pixels(values.size());
    std::int64_t center = 0;
    for (auto _ : state) {
        render(WindowRenderer(center++ % 2000, 4000, 16), values, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    perPixel(state, values.size());
}

void renderSerial(benchmark::State& state) {
    renderDrag(state, [](const WindowRenderer& renderer, const auto& values, auto& pixels) {
        renderer.renderSerial(values, 1, pixels);
    });
}

void renderFourParts(benchmark::State& state) {
    renderDrag(state, [](const WindowRenderer& renderer, const auto& values, auto& pixels) {
        renderer.renderInParts(RenderQueue::shared(), values, 1, pixels);
    });
}

// Reading, building and rendering one 512 x 512 16-bit slice as a series load does, and what
// the view keeps of it: the samples in their stored width and the 8-bit bitmap.
void loadSlice(benchmark::State& state) {
    constexpr std::int64_t side = 512;
    ImgFile file;
    file.width = side;
    file.height = side;
    file.bitsAlloc = 16;
    file.bitsStored = 16;
    std::vector<std::uint8_t> data(132 + side * side * 2);
    std::mt19937 generator(3);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(generator());
    }
    std::size_t kept = 0;
    for (auto _ : state) {
        ImageStack stack;
        const std::lock_guard lock(stack.stackLock);
        stack.readPixels(file, data, 132, std::nullopt, 0);
        stack.buildImage(file, 0, 0);
        kept = stack.rawImageStack[0].byteSize() + stack.imageStack[0].size();
        benchmark::DoNotOptimize(stack.imageStack[0].data());
    }
    state.counters["bytes_per_slice"] = static_cast<double>(kept);
    state.counters["bytes_per_500_slices"] = static_cast<double>(kept * 500);
    perPixel(state, static_cast<std::size_t>(side * side));
}

}  // namespace

BENCHMARK(renderSerial)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(renderFourParts)->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loadSlice)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
