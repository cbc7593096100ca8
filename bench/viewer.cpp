// The metadata window's filter: one keystroke's pass over every row of a large file; the double
// click on a patient-list thumbnail of a 500-slice series to the viewer's first image; and the
// process's resident memory before that series is shown and once the viewer is closed.
#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataView.h"
#include "viewer/SeriesOpening.h"
#include "viewer/ViewerWindows.h"
#include "viewer/core/MetaDataRows.h"

#include "app/Data.h"
#include "app/patients/ThumbnailCell.h"
#include "app/patients/ThumbnailSource.h"
#include "app/shell/QtMainQueue.h"
#include "dicom/PatientInfo.h"
#include "platform/MemoryTrim.h"

#include "SliceSeries.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<MetaDataRows::Row> manyRows(std::size_t count) {
    std::vector<MetaDataRows::Row> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "%s%04X,%04X", i % 7 == 0 ? "-> " : "", static_cast<unsigned>(i % 0xFFFF),
                      static_cast<unsigned>((i * 7) % 0xFFFF));
        rows.push_back(
            {tag, "LO", "Referenced Image Sequence Item " + std::to_string(i % 97), "value text " + std::to_string(i)});
    }
    return rows;
}

void FilterKeystroke(benchmark::State& state) {
    MetaDataView view;
    view.loadMetaData(manyRows(static_cast<std::size_t>(state.range(0))));
    const QString texts[] = {QStringLiteral("0028,"), QStringLiteral("seq"), QStringLiteral("-> ")};
    std::size_t shown = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        view.filterMetaData(texts[turn++ % 3]);
        shown += view.fileMetaData.size();
    }
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FilterKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

// Runs the event loop until done holds; false once the timeout has passed. A 1 ms beat wakes
// the loop for the check when no event comes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.start(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool drawn(const GraphicsView& view) {
    return view.imageToDraw.load() == std::optional<bool>(true);
}

// The series' thumbnail on the patient list, loaded as the strip's worker loads it.
std::shared_ptr<GraphicsView> listThumbnail(const std::shared_ptr<Series>& series) {
    auto view = ThumbnailCell::makeView(
        QRect(ThumbnailCell::slotX(0), 0, ThumbnailCell::cellWidth, ThumbnailCell::imageHeight));
    view->patientIndex = 0;
    ImgFile file;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        file = *series->FileList.front();
        series->thumbView = view;
    }
    const auto request = ThumbnailSource::requestFor(file);
    auto source = request ? ThumbnailSource::load(*request) : std::nullopt;
    if (!source) {
        return nullptr;
    }
    view->loadThumbnail(file, source->data, source->offset, source->length, series, source->frame);
    return view;
}

// The list thumbnail of the 500-slice raw series, drawn; nothing (the benchmark skipped) when it
// is not drawn in time.
std::shared_ptr<GraphicsView> drawnListThumbnail(benchmark::State& state) {
    auto thumbnail = listThumbnail(benchfixture::scanned(benchfixture::seriesFolder(false)));
    if (!thumbnail || !pumpUntil([&] { return drawn(*thumbnail); }, 30s)) {
        state.SkipWithError("the list thumbnail was not drawn");
        return nullptr;
    }
    return thumbnail;
}

// The double click on the list thumbnail of a 500-slice raw series to the first image painted
// in cell 0; all_slices_ms: to the whole series loaded.
void doubleClickToFirstImage(benchmark::State& state) {
    const auto thumbnail = drawnListThumbnail(state);
    if (!thumbnail) {
        return;
    }
    // Built on the session's first open and kept: the figure is that of every later open.
    ImageViewerController* window = ViewerWindows::imageViewer();
    window->showWindow();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SeriesOpening::openAndShow(*thumbnail);
        GraphicsView* cell = window->imageViewers.empty() ? nullptr : window->imageViewers.front().data();
        if (!cell || !pumpUntil([&] { return drawn(*cell); }, 60s)) {
            state.SkipWithError("cell 0 showed no image within 60 s");
            break;
        }
        cell->repaint();
        state.PauseTiming();
        const bool loaded = pumpUntil([&] { return !cell->loading.load(); }, 300s);
        state.counters["all_slices_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError("the series did not finish loading within 300 s");
            break;
        }
    }
}
BENCHMARK(doubleClickToFirstImage)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::int64_t residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return 0;
}

// The process's resident memory, as the system counts it, before a 500-slice series is shown in
// the viewer, once it has loaded, and once the viewer is closed and the trim it asks for has
// run: what is left should be near what was there before.
void closedViewerGivesMemoryBack(benchmark::State& state) {
    const auto thumbnail = drawnListThumbnail(state);
    if (!thumbnail) {
        return;
    }
    ImageViewerController* window = ViewerWindows::imageViewer();
    for (auto _ : state) {
        window->showWindow();
        pumpUntil([] { return false; }, 100ms);
        const auto before = residentKilobytes();
        SeriesOpening::openAndShow(*thumbnail);
        GraphicsView* cell = window->imageViewers.empty() ? nullptr : window->imageViewers.front().data();
        if (!cell || !pumpUntil([&] { return drawn(*cell) && !cell->loading.load(); }, 300s)) {
            state.SkipWithError("the series did not load within 300 s");
            break;
        }
        const auto loaded = residentKilobytes();
        const auto trims = MemoryTrim::completed();
        window->imageWindow->close();
        if (!pumpUntil([&] { return MemoryTrim::completed() > trims; }, 30s)) {
            state.SkipWithError("no trim ran after the viewer closed");
            break;
        }
        const auto closed = residentKilobytes();
        state.counters["MB_before"] = static_cast<double>(before) / 1024.0;
        state.counters["MB_loaded"] = static_cast<double>(loaded) / 1024.0;
        state.counters["MB_closed"] = static_cast<double>(closed) / 1024.0;
        state.counters["MB_left_when_closed"] = static_cast<double>(closed - before) / 1024.0;
    }
}
BENCHMARK(closedViewerGivesMemoryBack)->UseRealTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    setMainQueue(std::make_shared<QtMainQueue>());
    {
        // The viewer windows go before the application.
        const ViewerWindows windows;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(benchfixture::seriesRoot());
    return 0;
}
