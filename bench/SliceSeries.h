#pragma once

#include "ExplicitElements.h"

#include "app/Data.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientInfo.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A 500-slice series of 512 x 512 CT slices on disk, raw and JPEG lossless, and 8 slices of
// 2048 x 2048 JPEG lossless, made once per process for the benchmarks that load or open a
// whole series.
namespace benchfixture {

namespace fs = std::filesystem;

// A 16-bit slice with a smooth pattern (so that JPEG lossless compresses as on real images).
inline std::string slice(std::uint16_t side, int instance, const std::string& seriesUID) {
    // Four digits in the Instance Number and the instance UIDs, so that copies can be
    // renumbered in place: copies that kept one UID would be read as one file.
    char number[12];
    std::snprintf(number, sizeof number, "%04d", instance);
    std::string out(128, '\0');
    out += "DICM";
    element(out, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7");
    element(out, 0x0002, 0x0003, "UI", std::string("1.2.826.0.1.99.") + number);
    element(out, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    element(out, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    element(out, 0x0008, 0x0018, "UI", std::string("1.2.826.0.1.99.") + number);
    element(out, 0x0008, 0x0060, "CS", "CT");
    element(out, 0x0010, 0x0010, "PN", "BENCH^CELL");
    element(out, 0x0010, 0x0020, "LO", "B1");
    element(out, 0x0020, 0x000D, "UI", "1.2.826.0.1.98");
    element(out, 0x0020, 0x000E, "UI", seriesUID);
    element(out, 0x0020, 0x0013, "IS", number);
    element(out, 0x0020, 0x1041, "DS", std::to_string(instance * 1.25));
    element(out, 0x0028, 0x0002, "US", us(1));
    element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    element(out, 0x0028, 0x0010, "US", us(side));
    element(out, 0x0028, 0x0011, "US", us(side));
    element(out, 0x0028, 0x0100, "US", us(16));
    element(out, 0x0028, 0x0101, "US", us(12));
    element(out, 0x0028, 0x0102, "US", us(11));
    element(out, 0x0028, 0x0103, "US", us(0));
    element(out, 0x0028, 0x1050, "DS", "1000");
    element(out, 0x0028, 0x1051, "DS", "2000");
    element(out, 0x0028, 0x1052, "DS", "-1024");
    element(out, 0x0028, 0x1053, "DS", "1");
    std::string pixels;
    pixels.reserve(2U * side * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            putWord(pixels, (x * 3 + y * 5 + static_cast<std::uint32_t>(instance) * 7) % 4096, 2);
        }
    }
    element(out, 0x7FE0, 0x0010, "OW", pixels);
    return out;
}

inline void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies of one file with Instance Numbers 1 to count and instance UIDs to match, patched in place.
inline void renumbered(const fs::path& source, const fs::path& folder, int count) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string numberTag("\x20\x00\x13\x00IS\x04\x00", 8);
    const std::string uidPrefix = "1.2.826.0.1.99.";
    std::vector<std::size_t> places = {bytes.find(numberTag) + numberTag.size()};
    for (auto at = bytes.find(uidPrefix); at != std::string::npos; at = bytes.find(uidPrefix, at + 1)) {
        places.push_back(at + uidPrefix.size());
    }
    for (int i = 1; i <= count; ++i) {
        char number[12];
        std::snprintf(number, sizeof number, "%04d", i);
        for (const std::size_t place : places) {
            bytes.replace(place, 4, number);
        }
        write(folder / ("s" + std::to_string(i) + ".dcm"), bytes);
    }
}

// The process's fixture folder; the caller removes it on the way out.
inline const fs::path& seriesRoot() {
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("orvane-bench-series-" + std::to_string(getpid()));
        fs::create_directories(base);
        return base;
    }();
    return root;
}

// count JPEG lossless copies of one side x side slice, numbered from 1, in the folder name.
inline fs::path jpegCopies(const std::string& name, std::uint16_t side, const std::string& seriesUID, int count) {
    const fs::path& base = seriesRoot();
    fs::create_directories(base / name);
    const fs::path plain = base / (name + ".dcm");
    const fs::path compressed = base / (name + "-jpeg.dcm");
    write(plain, slice(side, 1, seriesUID));
    const std::string command = "dcmcjpeg +e1 " + plain.string() + " " + compressed.string();
    if (std::system(command.c_str()) == 0) {
        renumbered(compressed, base / name, count);
    }
    return base / name;
}

// Each folder is made on first use: 500 raw slices, or their JPEG lossless copies.
inline const fs::path& seriesFolder(bool jpeg) {
    if (jpeg) {
        static const fs::path jpegFolder = jpegCopies("jpeg", 512, "1.2.826.0.1.98.2", 500);
        return jpegFolder;
    }
    static const fs::path raw = [] {
        const fs::path folder = seriesRoot() / "raw";
        fs::create_directories(folder);
        for (int i = 1; i <= 500; ++i) {
            write(folder / ("s" + std::to_string(i) + ".dcm"), slice(512, i, "1.2.826.0.1.98.1"));
        }
        return folder;
    }();
    return raw;
}

// Eight JPEG lossless 2048 x 2048 slices, made on first use: large images whose decode and
// render a cell waits for if it waits for its load at all.
inline const fs::path& largeJpegFolder() {
    static const fs::path folder = jpegCopies("large", 2048, "1.2.826.0.1.98.3", 8);
    return folder;
}

// One uncompressed multi-frame file of frames side x side 16-bit frames, made on first use for
// each size: a file so large that reading it whole before its first frame shows.
inline fs::path multiFrameFile(std::uint16_t side, int frames) {
    const fs::path folder = seriesRoot() / ("frames" + std::to_string(frames));
    const fs::path path = folder / "multi.dcm";
    if (fs::exists(path)) {
        return folder;
    }
    fs::create_directories(folder);
    std::string header = slice(side, 1, "1.2.826.0.1.98.4");
    const std::size_t frameBytes = 2U * side * side;
    header.resize(header.size() - frameBytes - 12);  // the single frame's Pixel Data element
    std::string count;
    element(count, 0x0028, 0x0008, "IS", std::to_string(frames));
    header.insert(header.find(std::string("\x28\x00\x10\x00US", 6)), count);
    putWord(header, 0x7FE0, 2);
    putWord(header, 0x0010, 2);
    header += "OW";
    putWord(header, 0, 2);
    putWord(header, static_cast<std::uint32_t>(frameBytes * static_cast<std::size_t>(frames)), 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string frame;
    for (int f = 1; f <= frames; ++f) {
        frame.clear();
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                putWord(frame, (x * 3 + y * 5 + static_cast<std::uint32_t>(f) * 7) % 4096, 2);
            }
        }
        out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    }
    return folder;
}

// Reads every file of the folder into an emptied patient tree; answers the first series.
inline std::shared_ptr<Series> scanned(const fs::path& folder) {
    Data& data = sharedData();
    {
        const std::lock_guard lock(data.patientMutex);
        data.patientInfo.clear();
    }
    DICOMFileReader reader(data.patientTree);
    for (const auto& entry : fs::directory_iterator(folder)) {
        reader.readFile(entry.path());
    }
    const std::lock_guard lock(data.patientMutex);
    return data.patientInfo.at(0)->StudyList.at(0)->SeriesList.at(0);
}

}  // namespace benchfixture
