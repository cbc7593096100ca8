// Speed and memory of a folder scan: 2,000 small image files, read one at a time by the
// scan's one reader and filed into the patient tree.
#include "dicom/PatientTree.h"
#include "dicom/ScanSession.h"
#include "platform/ConcurrentQueue.h"
#include "dicom/OpticalHelper.h"
#include "platform/MainQueue.h"
#include "support/TestMainQueue.h"

#include "ExplicitElements.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int patients = 4;
constexpr int seriesPerPatient = 5;
constexpr int imagesPerSeries = 100;
// 4 patients of 5 series of 100 images make 2,000 files. The files/s counter divides by this
// figure, so it has to match what ScanTree writes.
constexpr int fileCount = patients * seriesPerPatient * imagesPerSeries;
constexpr std::uint16_t side = 128;  // 32 KiB of 16-bit pixels per file

using benchfixture::element;
using benchfixture::putWord;
using benchfixture::us;

// Builds one image file in memory: 128 zero bytes, the DICM mark, then the elements in ascending
// tag order. The UIDs follow from the numbers, so imageFile(1, 2, 3) belongs to study
// 1.2.826.0.1.1 and series 1.2.826.0.1.1.2. Images of one series differ only in their instance
// number.
std::string imageFile(int patient, int series, int instance) {
    const std::string study = "1.2.826.0.1." + std::to_string(patient);
    const std::string seriesUID = study + "." + std::to_string(series);
    std::string out(128, '\0');
    out += "DICM";
    // This transfer syntax is Explicit VR Little Endian, so the elements after it must be written
    // with their VR and in that byte order.
    element(out, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    element(out, 0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
    element(out, 0x0008, 0x0020, "DA", "20240102");
    element(out, 0x0008, 0x0060, "CS", "MR");
    element(out, 0x0010, 0x0010, "PN", "PATIENT^" + std::to_string(patient));
    element(out, 0x0010, 0x0020, "LO", "ID" + std::to_string(patient));
    element(out, 0x0020, 0x000D, "UI", study);
    element(out, 0x0020, 0x000E, "UI", seriesUID);
    element(out, 0x0020, 0x0013, "IS", std::to_string(instance));
    element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    element(out, 0x0028, 0x0010, "US", us(side));
    element(out, 0x0028, 0x0011, "US", us(side));
    element(out, 0x0028, 0x0100, "US", us(16));
    element(out, 0x0028, 0x0101, "US", us(12));
    element(out, 0x0028, 0x1050, "DS", "40");
    element(out, 0x0028, 0x1051, "DS", "400");
    // 2 x 128 x 128 gives 32,768 bytes. Each sample reads as 0x0202, or 514, which fits the 12
    // stored bits declared above.
    element(out, 0x7FE0, 0x0010, "OW", std::string(2U * side * side, '\x02'));
    return out;
}

// Owns the files on disk for as long as it lives: the constructor writes them as p0/s0/i1.dcm and
// so on, the destructor removes the folder. The process id in the folder's name keeps two runs at
// the same time apart.
class ScanTree {
public:
    ScanTree() : root(fs::temp_directory_path() / ("bench-scan-" + std::to_string(getpid()))) {
        for (int patient = 0; patient < patients; ++patient) {
            for (int series = 0; series < seriesPerPatient; ++series) {
                const fs::path folder = root / ("p" + std::to_string(patient)) / ("s" + std::to_string(series));
                fs::create_directories(folder);
                for (int instance = 1; instance <= imagesPerSeries; ++instance) {
                    // The stream is a temporary that closes at the end of this statement, so the
                    // size read next is that of the complete file.
                    std::ofstream(folder / ("i" + std::to_string(instance) + ".dcm"), std::ios::binary)
                        << imageFile(patient, series, instance);
                    bytes += fs::file_size(folder / ("i" + std::to_string(instance) + ".dcm"));
                }
            }
        }
    }
    ~ScanTree() { fs::remove_all(root); }

    const fs::path root;
    std::uintmax_t bytes = 0;
};

// Linux gives ru_maxrss in KiB, so 51200 becomes 50 MiB. It is a high-water mark and does not fall
// when memory is released.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ScanSmallFiles(benchmark::State& state) {
    const ScanTree tree;
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    // Hides the constant of the same name for the rest of this function. Tree and session outlive
    // the iterations.
    PatientTree patients;
    ScanSession session;
    ConcurrentQueue scanQueue("bench.scanqueue");
    // Taken once the files are written, so that building them does not count as growth of the
    // scan.
    const double peakBefore = peakResidentMiB();
    std::int64_t filed = 0;
    for (auto _ : state) {
        // Cleared before each scan; a value left from the previous iteration could end the wait
        // below too early.
        session.scanned = false;
        session.fileURL = tree.root;
        OpticalHelper::scanFiles(patients, session, scanQueue, nullptr);
        main->runUntil([&session] { return session.scanned && !session.scanning; }, std::chrono::minutes(5));
        main->drain();
        filed = session.filesToUpload;
    }
    // The library multiplies this by the iterations and divides by the time: 10 iterations in 4 s
    // give 5,000 files/s.
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(fileCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["filed"] = static_cast<double>(filed);
    state.counters["tree MiB"] = static_cast<double>(tree.bytes) / (1024.0 * 1024.0);
    state.counters["peak RSS MiB"] = peakResidentMiB();
    // The growth holds the tree's own records (about 16 MiB for these 2,000 files). Buffers
    // under glibc's mmap threshold can add heap fragmentation up to the files' total size:
    // run with MALLOC_MMAP_THRESHOLD_=16384 to see the tree alone.
    state.counters["peak growth MiB"] = peakResidentMiB() - peakBefore;
}

// The peak resident memory since resetPeakResident(), from the kernel's high-water mark.
double peakResidentSinceResetMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Matches only at the start of the line. The six characters of the label are cut off, and
        // stod skips the blanks and stops before the unit: "VmHWM: 204800 kB" gives 200.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

// Writing 5 here makes the kernel set the high-water mark back to the current resident size. The
// temporary stream closes within the statement, so the write is done on return.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A 3 GiB file that is no DICOM (a video, a disc image) beside one image: the scan decides from
// its first bytes and never holds it. The file is sparse, so it costs no disk.
void BM_ScanLargeNonDicomFile(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("bench-scan-large-" + std::to_string(getpid()));
    fs::create_directories(root);
    std::ofstream(root / "image.dcm", std::ios::binary) << imageFile(0, 0, 1);
    // The text is split in two because a hex escape takes every hex digit that follows: joined,
    // the A of AVI would become part of \x40.
    std::ofstream(root / "recording.avi", std::ios::binary) << "RIFF\x10\x20\x30\x40"
                                                            << "AVI LIST";
    // The braces make the shift 64 bits wide or so; 3 << 30 is 3,221,225,472, more than a 32-bit
    // int holds.
    fs::resize_file(root / "recording.avi", std::uintmax_t{3} << 30);
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    PatientTree patients;
    ScanSession session;
    ConcurrentQueue scanQueue("bench.scanqueue");
    double peak = 0.0;
    for (auto _ : state) {
        resetPeakResident();
        const double before = peakResidentSinceResetMiB();
        session.scanned = false;
        session.fileURL = root;
        OpticalHelper::scanFiles(patients, session, scanQueue, nullptr);
        main->runUntil([&session] { return session.scanned && !session.scanning; }, std::chrono::minutes(5));
        main->drain();
        // Keeps the worst iteration, each measured against its own starting level.
        peak = std::max(peak, peakResidentSinceResetMiB() - before);
    }
    state.counters["filed"] = static_cast<double>(session.filesToUpload);
    state.counters["scan peak growth MiB"] = peak;
    fs::remove_all(root);
}

// Wall time, because the default CPU time covers only the benchmark's own thread and would miss
// work done on another.
BENCHMARK(BM_ScanSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanLargeNonDicomFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
