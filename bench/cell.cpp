// The image cell: a window drag to a painted frame (at device pixel ratios 1 and 2), painting
// while other cells render as loads do, painting, stepping onto stale images, resetting and
// copying while the cell's own series loads, the mouse release that ends a window drag, stepping
// with synced cells, and loading a 500-slice series raw and JPEG lossless and a 1000-frame file
// (first image, total, peak memory, memory per slice kept, memory left once the cell is emptied;
// the JPEG lossless load beside the decoder alone on the same slices).
#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/core/EncapsulatedFrame.h"
#include "viewer/core/FileBytes.h"

#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "dicom/TagNumber.h"
#include "jpeg/JPEGLosslessDecoder.h"
#include "platform/MainQueue.h"

#include "SliceSeries.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using benchfixture::largeJpegFolder;
using benchfixture::scanned;
using benchfixture::seriesFolder;

// Keeps no task: the load's steps are not run, only timed.
class TimingQueue : public MainQueue {
public:
    void async(std::function<void()>) override {
        if (++queued == 2) {
            firstImage = std::chrono::steady_clock::now();  // the slider step, then the first image
        }
    }
    void sync(std::function<void()> task) override { task(); }
    bool isMainThread() const override { return true; }

    int queued = 0;
    std::chrono::steady_clock::time_point firstImage;
};

std::int64_t statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// Loads the series into a cell: the first image's time, the whole load's, the peak memory over
// the load, the memory each slice keeps and what is left once the cell is emptied (after the
// allocator gave back what it could), counted over images slices.
void loadSeries(benchmark::State& state, const std::shared_ptr<Series>& series, double images) {
    for (auto _ : state) {
        auto queue = std::make_shared<TimingQueue>();
        setMainQueue(queue);
        const auto before = statusKilobytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS from here
        const auto start = std::chrono::steady_clock::now();
        std::size_t kept = 0;
        {
            GraphicsView cell(QRect(0, 0, 512, 512));
            cell.viewMode = GraphicsView::viewModes::full;
            cell.loadSeries(series, nullptr);
            const auto end = std::chrono::steady_clock::now();
            {
                const std::lock_guard lock(cell.stackLock);
                for (std::size_t i = 0; i < cell.rawImageStack.size(); ++i) {
                    kept += cell.rawImageStack[i].byteSize() + cell.imageStack[i].size();
                }
                state.counters["images"] = static_cast<double>(cell.imageStack.size());
            }
            state.counters["first_image_ms"] =
                std::chrono::duration<double, std::milli>(queue->firstImage - start).count();
            state.counters["total_ms"] = std::chrono::duration<double, std::milli>(end - start).count();
            state.counters["ms_per_slice"] = std::chrono::duration<double, std::milli>(end - start).count() / images;
            state.counters["peak_MB"] = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
            ++cell.loadGeneration;
            cell.releaseSeries();
            malloc_trim(0);
            state.counters["MB_left_when_emptied"] = static_cast<double>(statusKilobytes("VmRSS") - before) / 1024.0;
        }
        state.counters["MB_per_slice_kept"] = static_cast<double>(kept) / images / 1e6;
    }
}

void loadRaw(benchmark::State& state) {
    loadSeries(state, scanned(seriesFolder(false)), 500);
}
// The decoder alone on the streams of the series' files, read into memory first: what a load
// costs at the least. Milliseconds per slice.
double decodeMsPerSlice(const std::shared_ptr<Series>& series) {
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<ImgFile> records;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& file : series->FileList) {
            records.push_back(*file);
        }
    }
    std::vector<std::span<const std::uint8_t>> streams;
    std::vector<std::unique_ptr<EncapsulatedFrame>> frames;
    for (const auto& record : records) {
        const TagInfo* pixels = record.findTag(tagNumber(0x7FE0, 0x0010));
        auto bytes = FileBytes::read(record.url);
        if (!pixels || !bytes) {
            continue;
        }
        files.push_back(std::move(*bytes));
        frames.push_back(
            std::make_unique<EncapsulatedFrame>(record, files.back(), pixels->valuePosition, record.pixelSize, 0));
        streams.push_back(frames.back()->stream());
    }
    if (streams.empty()) {
        return 0.0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const auto stream : streams) {
        benchmark::DoNotOptimize(JPEGLosslessDecoder::decodeImage(stream));
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / static_cast<double>(streams.size());
}

// The load beside the decoder's own time on the same slices, in one run: a load should cost
// a small multiple of the decoding, the samples copied once.
void loadJpegLossless(benchmark::State& state) {
    const auto series = scanned(seriesFolder(true));
    loadSeries(state, series, 500);
    const double decoding = decodeMsPerSlice(series);
    state.counters["decode_ms_per_slice"] = decoding;
    if (decoding > 0.0) {
        state.counters["load_per_decode"] = state.counters["ms_per_slice"] / decoding;
    }
}
// One uncompressed multi-frame file of 512 x 512 frames. Argument: frames.
void loadMultiFrame(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    loadSeries(state, scanned(benchfixture::multiFrameFile(512, frames)), frames);
}

// Fills a cell with count images of side x side 16-bit samples at positions 0, step, ...
void fill(GraphicsView& cell, int count, std::int64_t side, double step) {
    auto series = std::make_shared<Series>("1.2.3", "CT");
    std::mt19937 random(5);
    std::vector<std::uint8_t> data(132 + static_cast<std::size_t>(side * side * 2));
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random() & 0x0F);
    }
    ImgFile file;
    file.width = side;
    file.height = side;
    file.bitsAlloc = 16;
    file.bitsStored = 12;
    file.rescaleIntercept = -1024;
    const std::lock_guard lock(cell.stackLock);
    cell.startSeries(series, 1, count);
    for (int i = 1; i <= count; ++i) {
        file.seq = i;
        cell.addImage(file, data, 132, std::nullopt, 0, i, i * step);
    }
    cell.showImage(0);
    cell.imageToDraw = true;
}

void sendDrag(GraphicsView& cell, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, cell.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&cell, &event);
}

// The offscreen screens (see main): the first at device pixel ratio 1, the second at 2.
void placeOnScreen(GraphicsView& cell, std::int64_t ratio) {
    const auto screens = QGuiApplication::screens();
    cell.setScreen(screens.at(ratio == 2 && screens.size() > 1 ? 1 : 0));
}

// A canvas of the cell's device pixels, so that the frame lands on it 1:1.
QImage canvasFor(const GraphicsView& cell) {
    const qreal ratio = cell.devicePixelRatioF();
    QImage canvas(cell.size() * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    return canvas;
}

// One right-drag event in window mode, rendered and painted: the time from the event to
// the frame on screen. Arguments: image side, zoom, device pixel ratio.
void windowDragToFrame(benchmark::State& state) {
    ImageViewerController viewer;
    sharedData().imageViewerController = &viewer;
    viewer.toolbarController->rightButtonAction = ImageToolbarController::buttonActions::window;
    GraphicsView cell(QRect(0, 0, 800, 800));
    placeOnScreen(cell, state.range(2));
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, 1, state.range(0), 1.0);
    cell.zoomLevel = static_cast<double>(state.range(1));
    QImage canvas = canvasFor(cell);
    sendDrag(cell, QEvent::MouseButtonPress, {400, 400}, Qt::RightButton, Qt::RightButton);
    double x = 400;
    for (auto _ : state) {
        x += (static_cast<int>(x) % 2 == 0) ? 3 : -1;
        sendDrag(cell, QEvent::MouseMove, {x, 400}, Qt::NoButton, Qt::RightButton);
        QPainter painter(&canvas);
        cell.render(&painter);
    }
    state.counters["ratio"] = cell.devicePixelRatioF();
    sharedData().imageViewerController = nullptr;
}

// Painting the shown image alone (no change of window), as a zoom or pan drag does.
// Arguments: image side, zoom, device pixel ratio.
void paintFrame(benchmark::State& state) {
    GraphicsView cell(QRect(0, 0, 800, 800));
    placeOnScreen(cell, state.range(2));
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, 1, state.range(0), 1.0);
    cell.zoomLevel = static_cast<double>(state.range(1));
    QImage canvas = canvasFor(cell);
    for (auto _ : state) {
        QPainter painter(&canvas);
        cell.render(&painter);
    }
    state.counters["ratio"] = cell.devicePixelRatioF();
}

// Cells that render a 4096 x 4096 image again and again, each from its own thread under its
// stack lock, as a load's worker builds every image it adds.
class LoadingCells {
public:
    explicit LoadingCells(std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            cells_.push_back(std::make_unique<GraphicsView>(QRect(0, 0, 400, 400)));
            fill(*cells_.back(), 1, 4096, 1.0);
        }
        for (auto& cell : cells_) {
            workers_.emplace_back([this, view = cell.get()] {
                while (!stop_) {
                    const std::lock_guard lock(view->stackLock);
                    view->renderImage(0);
                }
            });
        }
    }
    ~LoadingCells() {
        stop_ = true;
        for (auto& worker : workers_) {
            worker.join();
        }
    }
    LoadingCells(const LoadingCells&) = delete;
    LoadingCells& operator=(const LoadingCells&) = delete;

private:
    std::vector<std::unique_ptr<GraphicsView>> cells_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_ = false;
};

// Each frame's time from its event to the painted frame; the median and 90th percentile as
// counters, in milliseconds.
class FrameTimes {
public:
    void add(std::chrono::steady_clock::duration time) {
        times_.push_back(std::chrono::duration<double, std::milli>(time).count());
    }
    // The counters' names start with prefix.
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (times_.empty()) {
            return;
        }
        std::sort(times_.begin(), times_.end());
        const auto at = [this](double share) {
            return times_[std::min(times_.size() - 1, static_cast<std::size_t>(share * static_cast<double>(times_.size())))];
        };
        state.counters[prefix + "median_ms"] = at(0.5);
        state.counters[prefix + "p90_ms"] = at(0.9);
        state.counters[prefix + "max_ms"] = times_.back();
    }

private:
    std::vector<double> times_;
};

// An 800 x 800 cell showing a 2048 x 2048 image at zoom 200, panned (mode 0) or window-dragged
// (mode 1) one event per frame, while other cells render as loads do. Arguments: mode, number
// of loading cells.
void paintWhileLoading(benchmark::State& state) {
    const bool window = state.range(0) == 1;
    ImageViewerController viewer;
    sharedData().imageViewerController = &viewer;
    using Action = ImageToolbarController::buttonActions;
    viewer.toolbarController->rightButtonAction = Action::window;
    viewer.toolbarController->leftButtonAction = Action::move;
    GraphicsView cell(QRect(0, 0, 800, 800));
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, 1, 2048, 1.0);
    cell.zoomLevel = 200;
    QImage canvas = canvasFor(cell);
    const LoadingCells others(state.range(1));
    const Qt::MouseButton button = window ? Qt::RightButton : Qt::LeftButton;
    sendDrag(cell, QEvent::MouseButtonPress, {400, 400}, button, button);
    FrameTimes times;
    double x = 400;
    for (auto _ : state) {
        // Back and forth, so that a pan stays inside the image.
        x += (static_cast<int>(x) % 2 == 0) ? 41 : -39;
        if (x > 700) {
            x = 400;
        }
        const auto start = std::chrono::steady_clock::now();
        sendDrag(cell, QEvent::MouseMove, {x, 400}, Qt::NoButton, button);
        QPainter painter(&canvas);
        cell.render(&painter);
        times.add(std::chrono::steady_clock::now() - start);
    }
    sendDrag(cell, QEvent::MouseButtonRelease, {x, 400}, button, Qt::NoButton);
    times.report(state);
    sharedData().imageViewerController = nullptr;
}

// The main queue of a benchmark: steps posted by workers wait until the benchmark's thread,
// which stands for the main thread, runs them between frames.
class SteppedQueue : public MainQueue {
public:
    void async(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void sync(std::function<void()> task) override { task(); }
    bool isMainThread() const override { return std::this_thread::get_id() == main_; }

    void runPending() {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
    }

private:
    const std::thread::id main_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

// Cells that load one series again and again, each on a thread of its own, as a series
// shown anew loads.
class ReloadingCells {
public:
    ReloadingCells(std::vector<GraphicsView*> cells, std::shared_ptr<Series> series) : cells_(std::move(cells)) {
        for (GraphicsView* cell : cells_) {
            workers_.emplace_back([this, cell, series] {
                while (!stop_) {
                    cell->imageToDraw = std::nullopt;
                    cell->loadSeries(series, nullptr);
                    if (cell == cells_.front()) {
                        ++firstCellLoads;
                    }
                }
            });
        }
    }
    ~ReloadingCells() {
        stop_ = true;
        for (GraphicsView* cell : cells_) {
            cell->cancel = true;
        }
        for (auto& worker : workers_) {
            worker.join();
        }
    }
    ReloadingCells(const ReloadingCells&) = delete;
    ReloadingCells& operator=(const ReloadingCells&) = delete;

    // The loads of the first cell that have ended.
    std::atomic<int> firstCellLoads = 0;

private:
    std::vector<GraphicsView*> cells_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_ = false;
};

// One step forward; false at the last image.
bool stepForward(GraphicsView& cell) {
    const auto shown = [&cell] {
        const std::lock_guard lock(cell.stackLock);
        return cell.currentIndex;
    };
    const auto before = shown();
    cell.changeImage(false, -1);
    return shown() != before;
}

// The window moved, as a drag's end leaves it: every image's bitmap is stale.
void moveWindow(GraphicsView& cell, std::int64_t by) {
    const std::lock_guard lock(cell.stackLock);
    cell.adjWindowCenter += by;
    cell.ImageStack::invalidateImages(0, true);
}

// An action and the paint of an 800 x 800 cell while its own series of 8 JPEG lossless
// 2048 x 2048 images loads (again and again) beside 3 other cells loading it too; a frame every
// 8 ms. An action or paint that waited for its load's decode or render, or rendered a whole
// image, would show here. Argument: the action, 0 a step forward, 1 a step onto an image
// rendered with an older window, 2 a reset of the view after a window change, 3 a copy of the
// view after a window change.
void paintWhileOwnLoad(benchmark::State& state) {
    const auto action = state.range(0);
    const auto series = scanned(largeJpegFolder());
    auto queue = std::make_shared<SteppedQueue>();
    setMainQueue(queue);
    ImageViewerController viewer;
    sharedData().imageViewerController = &viewer;
    viewer.toolbarController->scrollMethod = ImageToolbarController::syncScroll::unsync;
    std::vector<std::unique_ptr<GraphicsView>> cells;
    for (int i = 0; i < 4; ++i) {
        cells.push_back(std::make_unique<GraphicsView>(QRect(0, 0, 800, 800)));
        cells.back()->viewMode = GraphicsView::viewModes::full;
    }
    GraphicsView& cell = *cells[0];
    QImage canvas = canvasFor(cell);
    FrameTimes times;
    // The action alone, before its paint.
    FrameTimes actionTimes;
    int framesOfAnImage = 0;
    {
        const ReloadingCells loads({cells[0].get(), cells[1].get(), cells[2].get(), cells[3].get()}, series);
        for (auto _ : state) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            queue->runPending();
            if (cell.imageToDraw.load() == std::optional<bool>(true)) {
                ++framesOfAnImage;
            }
            if (action != 0) {
                moveWindow(cell, framesOfAnImage % 2 == 0 ? 5 : -3);
            }
            std::unique_ptr<GraphicsView> copy;
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            if (action == 2) {
                cell.resetView();
            } else if (action == 3) {
                copy = cell.copyView();
            } else if (!stepForward(cell) && action == 1) {
                // From the last image back to the first, so that every frame steps onto one.
                cell.changeImage(std::nullopt, 0);
            }
            actionTimes.add(std::chrono::steady_clock::now() - start);
            {
                QPainter painter(&canvas);
                cell.render(&painter);
            }
            times.add(std::chrono::steady_clock::now() - start);
            state.PauseTiming();
            copy.reset();
            state.ResumeTiming();
        }
        state.counters["own_loads"] = loads.firstCellLoads.load();
    }
    queue->runPending();
    times.report(state);
    actionTimes.report(state, "action_");
    state.counters["frames_of_an_image"] = framesOfAnImage;
    setMainQueue(std::make_shared<TimingQueue>());
    sharedData().imageViewerController = nullptr;
}

// The main thread's work when the mouse is let go after a window drag. Argument: image side.
void windowDragRelease(benchmark::State& state) {
    ImageViewerController viewer;
    sharedData().imageViewerController = &viewer;
    viewer.toolbarController->rightButtonAction = ImageToolbarController::buttonActions::window;
    GraphicsView cell(QRect(0, 0, 800, 800));
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, 1, state.range(0), 1.0);
    QImage canvas = canvasFor(cell);
    for (auto _ : state) {
        state.PauseTiming();
        sendDrag(cell, QEvent::MouseButtonPress, {400, 400}, Qt::RightButton, Qt::RightButton);
        sendDrag(cell, QEvent::MouseMove, {410, 395}, Qt::NoButton, Qt::RightButton);
        {
            QPainter painter(&canvas);
            cell.render(&painter);
        }
        state.ResumeTiming();
        sendDrag(cell, QEvent::MouseButtonRelease, {410, 395}, Qt::RightButton, Qt::NoButton);
    }
    sharedData().imageViewerController = nullptr;
}

// Steps of one cell of 500 slices with seven more cells of the modality synced to it; stale:
// every image was marked for rendering again (after a window change) before each step.
void stepSynced(benchmark::State& state) {
    const bool stale = state.range(0) != 0;
    ImageViewerController viewer;
    sharedData().imageViewerController = &viewer;
    std::vector<std::unique_ptr<GraphicsView>> cells;
    for (int i = 0; i < 8; ++i) {
        cells.push_back(std::make_unique<GraphicsView>(QRect(0, 0, 400, 400)));
        cells.back()->viewMode = GraphicsView::viewModes::full;
        viewer.imageViewers.emplace_back(cells.back().get());
        // The stepped cell holds 500 slices; the others 50 over the same span.
        fill(*cells.back(), i == 0 ? 500 : 50, 512, i == 0 ? 1.0 : 10.0);
    }
    GraphicsView& stepped = *cells[0];
    for (auto _ : state) {
        if (stale) {
            state.PauseTiming();
            for (auto& cell : cells) {
                cell->invalidateImages(0, true);
            }
            state.ResumeTiming();
        }
        std::int64_t before = 0;
        {
            const std::lock_guard lock(stepped.stackLock);
            before = stepped.currentSeq;
        }
        stepped.changeImage(false, -1);
        if (before == 500) {
            stepped.changeImage(std::nullopt, 0);
        }
    }
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    sharedData().imageViewerController = nullptr;
}

// Two offscreen screens, at device pixel ratios 1 and 2; a cell is placed on one of them.
std::string screensConfig() {
    const fs::path path = benchfixture::seriesRoot() / "screens.json";
    std::ofstream(path) << R"({"screens": [)"
                        << R"({"name": "one", "x": 0, "y": 0, "width": 2000, "height": 2000, "dpr": 1},)"
                        << R"({"name": "two", "x": 2000, "y": 0, "width": 2000, "height": 2000, "dpr": 2}]})";
    return "offscreen:configfile=" + path.string();
}

}  // namespace

BENCHMARK(windowDragToFrame)
    ->ArgsProduct({{2048}, {100, 400}, {1, 2}})
    ->Args({4096, 100, 1})
    ->Args({4096, 100, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintFrame)
    ->ArgsProduct({{2048}, {100, 400}, {1, 2}})
    ->Args({4096, 100, 1})
    ->Args({4096, 100, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintWhileLoading)
    ->ArgsProduct({{0, 1}, {0, 2, 4}})
    ->ArgNames({"window", "loading"})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintWhileOwnLoad)->DenseRange(0, 3)->ArgNames({"action"})->Iterations(300)->Unit(benchmark::kMillisecond);
// A bounded count: each timed release is preceded by an untimed press, drag and paint.
BENCHMARK(windowDragRelease)->Arg(2048)->Arg(4096)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(stepSynced)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(loadRaw)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(loadJpegLossless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(loadMultiFrame)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", screensConfig().c_str());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchfixture::seriesRoot());
    return 0;
}
