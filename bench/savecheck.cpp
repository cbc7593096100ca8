// The check before a save run, at 1,500 one-file patients numbered from ANON1: with the numbers
// shuffled (every patient may draw every number) against without, in an empty destination and in
// one where an earlier run left ANON1 to ANON1500 (so the check also looks for a free start).
#include "anonymizer/SaveTargets.h"
#include "dicom/ImgFile.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/Series.h"
#include "dicom/Study.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int patientCount = 1500;

namespace fs = std::filesystem;

fs::path freshFolder() {
    char pattern[] = "/tmp/orvane-bench-savecheck-XXXXXX";
    return mkdtemp(pattern);
}

void fillTree(PatientTree& tree) {
    for (int i = 0; i < patientCount; ++i) {
        const std::string id = "P" + std::to_string(i);
        auto patient = std::make_shared<PatientInfo>("NAME^" + id, id, "", "1.2.3." + std::to_string(i));
        auto series = std::make_shared<Series>("1.2.3." + std::to_string(i) + ".1", "CT");
        auto file = std::make_shared<ImgFile>();
        file->url = "/source/" + id + ".dcm";
        file->noImage = false;
        series->FileList.push_back(file);
        patient->StudyList.front()->SeriesList.push_back(series);
        tree.records.push_back(patient);
    }
}

void BM_SaveCheck(benchmark::State& state) {
    const bool randomize = state.range(0) != 0;
    const bool earlierRun = state.range(1) != 0;
    PatientTree tree;
    fillTree(tree);
    const fs::path destination = freshFolder();
    if (earlierRun) {
        for (int n = 1; n <= patientCount; ++n) {
            fs::create_directory(destination / ("ANON" + std::to_string(n)));
            std::ofstream(destination / ("ANON" + std::to_string(n)) / "0000-0001.dcm") << "earlier";
        }
    }
    RunSettings settings;
    settings.save = true;
    settings.destURL = destination;
    settings.wizPatientName = "ANON";
    settings.wizPatientID = "AN";
    settings.wizSequenceNumber = "1";
    settings.randomizePatients = randomize;
    for (auto _ : state) {
        const auto found = SaveTargets::check(tree, settings, {});
        benchmark::DoNotOptimize(found);
        if (found.taken.empty() == earlierRun) {
            state.SkipWithError("the check found what it should not, or missed what it should find");
            break;
        }
    }
    std::error_code error;
    fs::remove_all(destination, error);
}

}  // namespace

BENCHMARK(BM_SaveCheck)
    ->ArgNames({"randomize", "earlierRun"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
