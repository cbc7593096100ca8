#pragma once

#include "anonymizer/AnonymizationRun.h"
#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/PortalSession.h"
#include "anonymizer/RunSettings.h"
#include "anonymizer/RunObserver.h"
#include "dicom/PatientTree.h"
#include "support/TestMainQueue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs one of DCMTK's tools.
CommandResult runTool(const std::string& name, const std::vector<std::string>& arguments);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// One source image made with DCMTK's tools: its file and what it holds.
struct SourceImage {
    std::filesystem::path path{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t frames = 1;
    std::int64_t bytesPerSample = 2;
    std::int64_t samplesPerPixel = 1;
    bool bigEndian = false;
    bool isSigned = false;
    // Colour by plane (Planar Configuration 1): each frame holds its red plane, then its
    // green, then its blue.
    bool byPlane = false;
    // The stored samples of every frame, little endian, by pixel, as the source holds them
    // once decoded (dcmdjpeg for compressed sources).
    std::vector<std::uint8_t> pixels{};
};

// Real DICOM files made once per test binary with dump2dcm, dcmconv and dcmcjpeg.
class SourceImages {
public:
    static const SourceImages& get();

    std::filesystem::path folder;
    std::map<std::string, SourceImage> images;

    const SourceImage& operator[](const std::string& name) const { return images.at(name); }
};

// Everything dcmdump says of a file: its element lines and whether it warned.
struct DumpResult {
    bool clean = false;
    std::string text;
    // Tag text "(gggg,eeee)" of each top-level element to its whole dump line.
    std::map<std::string, std::string> lines;
    std::vector<std::string> order;
};

DumpResult dcmdumpOf(const std::filesystem::path& path);

// The native pixel bytes of a file as DCMTK decodes them (dcmdjpeg when
// compressed, then explicit little endian).
std::vector<std::uint8_t> dcmtkPixels(const std::filesystem::path& path);

// Samples by pixel rearranged colour by plane, frame by frame: each frame's first samples, then
// its second, and so on.
std::vector<std::uint8_t> inPlanes(const SourceImage& image, const std::vector<std::uint8_t>& byPixel);

// Collects what the run shows.
class RecordingObserver : public RunObserver {
public:
    void appendToReport(const std::string& text) override;
    void updateUploadProgress(double value) override;

    std::string report;
    std::vector<double> progress;
};

// A test main queue installed, and the tree, answers and texts a run is handed.
class RunHarness {
public:
    RunHarness();

    // Files these sources into the tree with the reader.
    void scan(const std::vector<std::filesystem::path>& files);

    // Runs one pass on a worker with the settings and texts, while this thread serves the main
    // queue.
    bool pass(AnonymizationRun& run, bool retryFailed);

    // Chooses save-only into destination with the new-identity page's answers.
    void chooseSaveOnly(const std::filesystem::path& destination, std::optional<std::string> name,
                        std::optional<std::string> id = std::nullopt, std::optional<std::string> start = std::nullopt);

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    PatientTree tree;
    RunSettings settings;
    NewIdentityTexts texts;
    PortalSession session;
};

// Reads an empty destination folder's files, sorted by path.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder);
