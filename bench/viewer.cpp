// The metadata window's filter: one keystroke's pass over every row of a large file.
#include "viewer/MetaDataView.h"
#include "viewer/core/MetaDataRows.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
