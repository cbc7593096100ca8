/*
 * Builds the DICOM files that the viewer's tests load, and moves them through the application's
 * own reader and anonymization run. A ViewerImage becomes raw samples and a text dump, which DCMTK
 * turns into a file and compresses if asked. Scanning files them into the tree of the shared Data
 * object, from which the first series is then taken. Saving runs on that same tree, so a scan has
 * to come first. Data is shared by the whole process: scanning replaces its patients, and saving
 * sets its options and clears most of them again.
 */
#include "ViewerFiles.h"

#include "support/DcmtkTool.h"
#include "support/TestMainQueue.h"

#include "anonymizer/AnonymizationRun.h"
#include "anonymizer/RunObserver.h"

#include "dicom/DICOMFileReader.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "dicom/Series.h"
#include "dicom/Study.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Throws rather than asserts, since make returns a path and a fatal gtest assertion needs a void
// function. The exception carries the tool's output and ends the test that asked for the file.
void run(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string output;
    if (DcmtkTool::run(tool, arguments, &output) != 0) {
        throw std::runtime_error(tool + " failed: " + output);
    }
}

// Collects the run's report so that a failed save can print it; progress is dropped.
class QuietObserver : public RunObserver {
public:
    void appendToReport(const std::string& text) override { report += text; }
    void updateUploadProgress(double) override {}
    std::string report;
};

}  // namespace

std::filesystem::path ViewerFiles::make(const TempFolder& folder, ViewerImage image) {
    if (image.samples.empty()) {
        for (std::int64_t f = 0; f < image.frames; ++f) {
            for (std::int64_t y = 0; y < image.height; ++y) {
                for (std::int64_t x = 0; x < image.width; ++x) {
                    // A ramp of 4 per row and 100 per frame: row 7 of frame 2 holds 28 + 200 =
                    // 228. The modulus keeps each sample within the 12 stored bits.
                    image.samples.push_back(static_cast<std::uint16_t>((y * 4 + f * 100) % 4096));
                }
            }
        }
    }
    const auto raw = folder.path() / (image.name + ".raw");
    {
        // The inner scope closes the stream, so the samples are on disk before dump2dcm reads
        // them.
        std::ofstream out(raw, std::ios::binary);
        for (const auto sample : image.samples) {
            // Low byte first: sample 0x0ABC is written as BC 0A.
            const char bytes[] = {static_cast<char>(sample & 0xFF), static_cast<char>(sample >> 8)};
            out.write(bytes, 2);
        }
    }
    std::ostringstream dump;
    if (image.characterSet) {
        dump << "(0008,0005) CS [" << *image.characterSet << "]\n";
    }
    dump << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.88.3." << std::hash<std::string>{}(image.name) % 100000 << "]\n"
         << "(0008,0060) CS [" << image.modality << "]\n";
    if (image.description) {
        dump << "(0008,103e) LO [" << *image.description << "]\n";
    }
    dump << "(0010,0010) PN [" << image.patientName << "]\n"
         << "(0010,0020) LO [V1]\n"
         << "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.88.1]\n"
         << "(0020,000e) UI [" << image.seriesUID << "]\n";
    if (image.instance) {
        dump << "(0020,0013) IS [" << *image.instance << "]\n";
    }
    if (image.sliceLocation) {
        dump << "(0020,1041) DS [" << *image.sliceLocation << "]\n";
    }
    dump << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n";
    if (image.frames > 1) {
        dump << "(0028,0008) IS [" << image.frames << "]\n";
    }
    dump << "(0028,0010) US " << image.height << "\n"
         << "(0028,0011) US " << image.width << "\n"
         << "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
         << "(0028,1050) DS [" << image.windowCenter << "]\n"
         << "(0028,1051) DS [" << image.windowWidth << "]\n"
         << "(7fe0,0010) OW =" << raw.string() << "\n";
    const auto dumpFile = folder.path() / (image.name + ".dump");
    // The unnamed stream is flushed and closed at the end of this statement, before the tool opens
    // the dump.
    std::ofstream(dumpFile) << dump.str();
    const bool compress = image.jpegLossless || image.jpegLS;
    const auto plain = folder.path() / (image.name + (compress ? ".plain.dcm" : ".dcm"));
    run("dump2dcm", {"+te", dumpFile.string(), plain.string()});
    if (!compress) {
        return plain;
    }
    const auto compressed = folder.path() / (image.name + ".dcm");
    if (image.jpegLS) {
        run("dcmcjpls", {plain.string(), compressed.string()});
    } else {
        run("dcmcjpeg", {"+e1", plain.string(), compressed.string()});
    }
    // Leaves one DICOM file per image in the folder, named the same whether compressed or not; the
    // raw samples and the dump stay beside it.
    std::filesystem::remove(plain);
    return compressed;
}

void ViewerFiles::scan(const std::vector<std::filesystem::path>& files) {
    Data& data = sharedData();
    {
        const std::lock_guard lock(data.patientMutex);
        data.patientInfo.clear();
    }
    DICOMFileReader reader(data.patientTree);
    for (const auto& file : files) {
        // A failure here ends scan but not the test that called it, which goes on with the files
        // read so far.
        ASSERT_EQ(reader.readFile(file), 1) << file;
    }
}

std::shared_ptr<Series> ViewerFiles::firstSeries() {
    Data& data = sharedData();
    const std::lock_guard lock(data.patientMutex);
    // On an empty tree at() throws, which fails the test instead of reading past the end.
    return data.patientInfo.at(0)->StudyList.at(0)->SeriesList.at(0);
}

std::vector<std::filesystem::path> ViewerFiles::saveOnly(TestMainQueue& queue,
                                                         const std::filesystem::path& destination) {
    Data& data = sharedData();
    data.send = false;
    data.save = true;
    data.destURL = destination;
    data.wizPatientName = "Erased";
    auto observer = std::make_shared<QuietObserver>();
    // Taken after the fields above are set, since the run works from this value.
    const RunSettings settings = data.runSettings();
    AnonymizationRun run(data.patientTree, observer, nullptr, "http://127.0.0.1:1");
    std::atomic<bool> done{false};
    bool passed = false;
    std::thread worker([&] {
        // A plain bool is enough: it is read only after the join.
        passed = run.anonymizeSelection(settings, {}, false);
        done = true;
    });
    // If the two minutes pass, the join below still waits for the worker to end.
    queue.runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    worker.join();
    // Runs what the worker queued but runUntil had not reached when done was set.
    queue.drain();
    data.save = false;
    data.destURL.reset();
    data.wizPatientName.reset();
    EXPECT_TRUE(passed) << observer->report;
    std::vector<std::filesystem::path> written;
    // The iterator promises no order, so callers cannot rely on the order of the paths.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination)) {
        if (entry.is_regular_file()) {
            written.push_back(entry.path());
        }
    }
    return written;
}
