#pragma once

#include "support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Series;
class TestMainQueue;

// One image file for the viewer's tests, written by DCMTK's dump2dcm (and dcmcjpeg or dcmcjpls
// when compressed): 16-bit unsigned samples, Bits Stored 12.
struct ViewerImage {
    std::string name = "image";
    std::int64_t width = 8;
    std::int64_t height = 8;
    std::int64_t frames = 1;
    std::optional<std::int64_t> instance;
    std::string seriesUID = "1.2.826.0.1.3680043.2.1143.88.2";
    std::string modality = "CT";
    // Specific Character Set (0008,0005); the texts are written as these bytes.
    std::optional<std::string> characterSet;
    std::string patientName = "VIEW^ER";
    std::optional<std::string> description;
    std::optional<double> sliceLocation;
    std::int64_t windowCenter = 2048;
    std::int64_t windowWidth = 4096;
    bool jpegLossless = false;
    // Compressed JPEG-LS, which the viewer's decoder does not read.
    bool jpegLS = false;
    // Row-major, frame after frame; filled with a ramp down the rows when empty.
    std::vector<std::uint16_t> samples;
};

class ViewerFiles {
public:
    // Writes the file into the folder and returns its path.
    static std::filesystem::path make(const TempFolder& folder, ViewerImage image);

    // Empties Data's tree and files these into it with the reader.
    static void scan(const std::vector<std::filesystem::path>& files);
    // The first series of the first study of the first patient in Data's tree.
    static std::shared_ptr<Series> firstSeries();
    // A save-only pass of the run over Data's tree into destination, on a worker while this
    // thread serves the main queue; the files written.
    static std::vector<std::filesystem::path> saveOnly(TestMainQueue& queue, const std::filesystem::path& destination);
};
