// Parsing speed of the reader (readFile: load, parse, file into the patient tree) against
// DCMTK's DcmFileFormat::loadFile with default options, over the same CT series: 256 slices of
// 512 x 512 x 16 bits, half implicit and half explicit VR little endian, every fourth with a
// long Referenced Image Sequence. DCMTK writes the files and is the yardstick; the product
// never links it.
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientTree.h"
#include "dicom/PatientInfo.h"

#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// Also the number of files that one pass of the reader benchmark must file. The pixels alone take
// 512 x 512 x 2 = 524,288 bytes per slice, about 134 MB for the series.
constexpr int sliceCount = 256;
constexpr Uint16 imageSize = 512;
constexpr int referencedImages = 200;

// Works on the dataset and on sequence items alike, since both are DcmItem. A failed insert
// throws, so no benchmark runs on an incomplete file.
void put(DcmItem& item, const DcmTagKey& key, const std::string& value) {
    if (item.putAndInsertString(key, value.c_str()).bad()) {
        throw std::runtime_error("cannot set an element");
    }
}

void writeSlice(const std::filesystem::path& path, int slice) {
    DcmFileFormat file;
    DcmDataset& data = *file.getDataset();
    const std::string root = "1.2.826.0.1.3680043.2.1125.9.";
    put(data, DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    // Only the instance UID changes with the slice; the study and series UIDs below are the same
    // in all files, which makes them one series.
    put(data, DCM_SOPInstanceUID, root + "3." + std::to_string(slice));
    put(data, DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    put(data, DCM_StudyDate, "20240102");
    put(data, DCM_SeriesDate, "20240102");
    put(data, DCM_Modality, "CT");
    put(data, DCM_Manufacturer, "MAKER");
    put(data, DCM_InstitutionName, "HOSPITAL");
    put(data, DCM_PatientName, "DOE^JOHN");
    put(data, DCM_PatientID, "123456");
    put(data, DCM_PatientBirthDate, "19700101");
    put(data, DCM_SliceThickness, "1.25");
    put(data, DCM_KVP, "120");
    put(data, DCM_StudyInstanceUID, root + "1");
    put(data, DCM_SeriesInstanceUID, root + "2");
    put(data, DCM_InstanceNumber, std::to_string(slice + 1));
    // Positions step by 1.25, equal to the slice thickness: slice 3 lies at 3.75 and slice 255 at
    // 318.75. The doubled backslash in the source is the single one that separates DICOM values.
    put(data, DCM_ImagePositionPatient, "-250\\-250\\" + std::to_string(slice * 1.25));
    put(data, DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    put(data, DCM_SliceLocation, std::to_string(slice * 1.25));
    put(data, DCM_PhotometricInterpretation, "MONOCHROME2");
    put(data, DCM_WindowCenter, "40\\400");
    put(data, DCM_WindowWidth, "400\\1500");
    put(data, DCM_RescaleIntercept, "-1024");
    put(data, DCM_RescaleSlope, "1");
    data.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data.putAndInsertUint16(DCM_Rows, imageSize);
    data.putAndInsertUint16(DCM_Columns, imageSize);
    data.putAndInsertUint16(DCM_BitsAllocated, 16);
    data.putAndInsertUint16(DCM_BitsStored, 12);
    data.putAndInsertUint16(DCM_HighBit, 11);
    data.putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Slices 0, 4, up to 252 get the sequence, 64 files in all. Their numbers are even, so they
    // are all written as implicit VR.
    if (slice % 4 == 0) {
        for (int i = 0; i < referencedImages; ++i) {
            DcmItem* item = nullptr;
            // Item number -2 appends a new item on each pass and creates the sequence on the
            // first, giving 200 separate items.
            data.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
            put(*item, DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
            put(*item, DCM_ReferencedSOPInstanceUID, root + "4." + std::to_string(i));
        }
    }
    std::vector<Uint16> pixels(static_cast<std::size_t>(imageSize) * imageSize);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Keeps values within the 12 stored bits and makes neighbouring slices differ: pixel 600
        // of slice 3 is (4200 + 3) % 4096 = 107.
        pixels[i] = static_cast<Uint16>((i * 7 + static_cast<std::size_t>(slice)) % 4096);
    }
    data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const E_TransferSyntax syntax = slice % 2 == 0 ? EXS_LittleEndianImplicit : EXS_LittleEndianExplicit;
    if (file.saveFile(path.c_str(), syntax).bad()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Owns the temporary folder: the constructor writes the whole series into it and the destructor
// deletes it. The paths are valid only as long as this object lives.
class Series {
public:
    Series() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string that ends
        // in them, and the real name is read back from it afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder_ = pattern;
        for (int slice = 0; slice < sliceCount; ++slice) {
            const auto path = folder_ / ("slice" + std::to_string(slice) + ".dcm");
            writeSlice(path, slice);
            paths.push_back(path);
            // Size on disk, headers and sequences included; the MB/s figures rest on it.
            bytes += std::filesystem::file_size(path);
        }
    }
    ~Series() { std::filesystem::remove_all(folder_); }

    std::vector<std::filesystem::path> paths;
    std::uintmax_t bytes = 0;

private:
    std::filesystem::path folder_;
};

// The first call writes the files, later calls return the same ones. Being static, the object
// removes its folder when the program ends.
const Series& series() {
    static const Series files;
    return files;
}

// The one tree that the reader benchmark files into. It outlives single iterations, so it has to
// be emptied between them.
PatientTree& tree() {
    static PatientTree filed;
    return filed;
}

void clearTree() {
    tree().clear();
}

void setCounters(benchmark::State& state) {
    const auto files = static_cast<std::int64_t>(series().paths.size());
    // Items and bytes are totals over all iterations, so this must run after the loop: 10
    // iterations make 2560 items. The files/s counter instead takes the count of one iteration and
    // is scaled by the library.
    state.SetItemsProcessed(state.iterations() * files);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(series().bytes));
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReaderReadFile(benchmark::State& state) {
    const auto& files = series();
    for (auto _ : state) {
        // Emptying the tree is kept out of the measurement. Without it, each pass would meet the
        // slices filed by the one before.
        state.PauseTiming();
        clearTree();
        state.ResumeTiming();
        DICOMFileReader reader(tree());
        std::int64_t filed = 0;
        for (const auto& path : files.paths) {
            filed += reader.readFile(path);
        }
        // Every path must have been filed, otherwise the time would cover less work than DCMTK's.
        if (filed != sliceCount) {
            state.SkipWithError("a slice was not filed");
        }
        benchmark::DoNotOptimize(filed);
    }
    setCounters(state);
    // Leaves no slices in the tree while the next benchmark runs.
    clearTree();
}
// Wall-clock time also covers waiting for the disk. UseRealTime appends /real_time to the
// benchmark's name, and Finalize searches for that full name.
BENCHMARK(BM_ReaderReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcmtkLoadFile(benchmark::State& state) {
    const auto& files = series();
    for (auto _ : state) {
        for (const auto& path : files.paths) {
            // A new object for each file, so its destruction is timed as well. With the default
            // read length, DCMTK leaves long values such as pixel data in the file until they are
            // accessed.
            DcmFileFormat file;
            if (file.loadFile(path.c_str()).bad()) {
                state.SkipWithError("DCMTK could not load a slice");
            }
            benchmark::DoNotOptimize(file.getDataset());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_DcmtkLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the runs as usual, then how many times faster our reader is.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Leaves out runs marked by SkipWithError and aggregate rows. When a name comes up
            // again, the last run replaces the earlier one.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                realTime_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    // Called by the library once all runs are reported. If a filter or an error leaves either
    // benchmark without a time, no comparison is printed.
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = realTime_.find("BM_ReaderReadFile/real_time");
        const auto theirs = realTime_.find("BM_DcmtkLoadFile/real_time");
        if (ours == realTime_.end() || theirs == realTime_.end()) {
            return;
        }
        const double megabytes = static_cast<double>(series().bytes) / 1e6;
        const double files = static_cast<double>(series().paths.size());
        // The stored times are in milliseconds because both benchmarks are registered with that
        // unit; changing it there means changing this divisor. One iteration covers the whole
        // series, so 500 ms gives 256 / 0.5 = 512 files/s.
        const double ourSeconds = ours->second / 1e3;
        const double theirSeconds = theirs->second / 1e3;
        std::printf("\n%zu files, %.1f MB\n", series().paths.size(), megabytes);
        std::printf("reader: %.0f files/s, %.0f MB/s\n", files / ourSeconds, megabytes / ourSeconds);
        std::printf("DCMTK:  %.0f files/s, %.0f MB/s\n", files / theirSeconds, megabytes / theirSeconds);
        std::printf("ratio (DCMTK time / reader time): %.2f\n", theirSeconds / ourSeconds);
    }

private:
    std::map<std::string, double> realTime_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Writes the series before any benchmark starts, so that file creation does not fall into a
    // measured run.
    series();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
