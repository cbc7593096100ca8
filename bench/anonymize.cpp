// Rewrites a few hundred CT files save-only, against a plain copy of the same
// files (read whole, write whole) as the yardstick of what the disk allows.
#include "anonymizer/AnonymizationRun.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientTree.h"
#include "support/TestMainQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int fileCount = 300;
// Must agree with the 512 rows and columns written in the dump text below. Each slice has 512 *
// 512 * 2 = 524288 bytes of pixels, so 300 files come to about 157 MB.
constexpr int side = 512;

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    // Opened at the end, so that tellg gives the size and the buffer is allocated once.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The stream closes on return, so handing its last buffered bytes to the system counts in the
// caller's timing.
void writeAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One CT slice made by dump2dcm, copied with a distinct instance number each.
struct CtFiles {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    std::int64_t totalBytes = 0;

    CtFiles() {
        // A writable array, because mkdtemp puts the chosen name in place of the X characters.
        char pattern[] = "/tmp/orvane-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::vector<std::uint8_t> pixels(side * side * 2);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // A fixed pattern that gives the same bytes in every process: i = 1 gives 7919 >> 3 =
            // 989, stored as 221.
            pixels[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
        }
        writeAll(folder / "pixels.raw", pixels);
        // The temporary stream closes at the end of this statement, so the text is complete on
        // disk before dump2dcm reads it.
        std::ofstream(folder / "ct.txt")
            << "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.4.5.000001]\n(0008,0020) DA [20200315]\n"
               "(0008,0060) CS [CT]\n(0008,0080) LO [General Hospital]\n(0008,0090) PN [Who^Doctor]\n"
               "(0010,0010) PN [DOE^JOHN]\n(0010,0020) LO [PID12345]\n(0010,0030) DA [19750612]\n"
               "(0010,1000) LO [OTHER]\n(0020,000d) UI [1.2.3.4.1]\n(0020,000e) UI [1.2.3.4.2]\n"
               "(0020,0013) IS [000001]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
               "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 12\n"
               "(0028,0102) US 11\n(0028,0103) US 1\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
               "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(7fe0,0010) OW ="
            << (folder / "pixels.raw").string() << "\n";
        // The option +te asks for explicit VR little endian output.
        const std::string command =
            "dump2dcm +te '" + (folder / "ct.txt").string() + "' '" + (folder / "template.dcm").string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("dump2dcm failed");
        }
        std::vector<std::uint8_t> bytes = readAll(folder / "template.dcm");
        // The SOP Instance UID and the Instance Number: each copy is another image.
        const std::string marker = "000001";
        std::vector<std::ptrdiff_t> at;
        // Only the first 1024 bytes are searched, which keeps nearly all the pixel data out; the
        // values to patch must lie within them. The instance UID repeated in the file meta
        // information matches too, so both copies stay equal.
        const auto header = bytes.begin() + 1024;
        for (auto it = bytes.begin(); (it = std::search(it, header, marker.begin(), marker.end())) != header; ++it) {
            at.push_back(it - bytes.begin());
        }
        std::filesystem::create_directories(folder / "source");
        for (int i = 0; i < fileCount; ++i) {
            char digits[8];
            // Six digits, as long as the marker, so no element length or offset changes: i = 0
            // gives 000001 and i = 299 gives 000300.
            std::snprintf(digits, sizeof digits, "%06d", i + 1);
            for (const auto position : at) {
                std::copy(digits, digits + 6, bytes.begin() + position);
            }
            files.push_back(folder / "source" / (std::string(digits) + ".dcm"));
            writeAll(files.back(), bytes);
            totalBytes += static_cast<std::int64_t>(bytes.size());
        }
    }

    ~CtFiles() { std::filesystem::remove_all(folder); }
};

// Made on the first call and shared by both benchmarks, which call it before their timed loops.
// The folder is removed when the static is destroyed at exit.
const CtFiles& ctFiles() {
    static const CtFiles files;
    return files;
}

void BM_PlainCopy(benchmark::State& state) {
    const CtFiles& ct = ctFiles();
    const auto destination = ct.folder / "copy";
    for (auto _ : state) {
        std::filesystem::create_directories(destination);
        for (const auto& file : ct.files) {
            writeAll(destination / file.filename(), readAll(file));
        }
        // Removal is untimed, and it makes each pass create its files anew instead of overwriting
        // those of the pass before.
        state.PauseTiming();
        std::filesystem::remove_all(destination);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ct.totalBytes);
}

// Discards report lines and progress, so that no display work enters the measurement.
class NoObserver : public RunObserver {
public:
    void appendToReport(const std::string&) override {}
    void updateUploadProgress(double) override {}
};

void BM_AnonymizeSaveOnly(benchmark::State& state) {
    const CtFiles& ct = ctFiles();
    auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    // The library calls this function several times while it settles the iteration count; static
    // storage lets the files be scanned once, outside the timing.
    static PatientTree tree;
    static bool scanned = false;
    if (!scanned) {
        scanned = true;
        DICOMFileReader reader(tree);
        for (const auto& file : ct.files) {
            reader.readFile(file);
        }
    }
    const auto destination = ct.folder / "anonymized";
    RunSettings settings;
    settings.save = true;
    settings.destURL = destination;
    settings.wizPatientName = "Case";
    settings.wizPatientID = "C";
    settings.wizSequenceNumber = "1";
    settings.rewrite.anonImageDates = true;
    settings.rewrite.removePhysician = true;
    settings.rewrite.wizAnonDOB = true;
    for (auto _ : state) {
        // A fresh run for each pass over the same scanned tree, so a pass must leave the tree fit
        // for the next one.
        AnonymizationRun run(tree, std::make_shared<NoObserver>(), nullptr, "http://127.0.0.1:1");
        // The pass runs on this thread, which is the test main queue's own: its
        // report lines and progress run inline.
        if (!run.anonymizeSelection(settings, {}, false)) {
            // SkipWithError only marks the benchmark as failed; the break is what leaves the loop.
            state.SkipWithError("the run failed");
            break;
        }
        // Drained before the clock is paused, so tasks the run left on the queue count as part of
        // its cost.
        queue->drain();
        state.PauseTiming();
        std::filesystem::remove_all(destination);
        state.ResumeTiming();
    }
    // Counts source bytes, as the plain copy does, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * ct.totalBytes);
}

}  // namespace

// Wall-clock time is used because waiting for the disk does not show in the thread's CPU time.
// Both benchmarks take the same settings, with at least three seconds of measuring, to stay
// comparable.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_AnonymizeSaveOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
