#include "dicom/DICOMFileReader.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Bytes this process has read through read(2) and its kin so far.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

}  // namespace

// A video or a disc image in a chosen folder: judged by its first bytes, never read whole. The
// file is sparse, so it costs no disk.
TEST(ReaderLargeFiles, ANonDicomFileIsJudgedByItsFirstBytesWithoutReadingTheRest) {
    const TempFolder folder;
    const auto path = folder.path() / "recording.avi";
    std::ofstream(path, std::ios::binary) << "RIFF\x10\x20\x30\x40"
                                          << "AVI LIST";
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30);

    DICOMFileReader reader;
    const std::uint64_t before = bytesReadSoFar();
    EXPECT_EQ(reader.readFile(path), 0);
    EXPECT_LT(bytesReadSoFar() - before, std::uint64_t{1} << 20);
    EXPECT_TRUE(reader.rawData().empty());
}

// A DICOM file past what one file's positions can address is not taken, and the reader says so
// without reading it: the scan names it, where it used to drop it unseen.
TEST(ReaderLargeFiles, ADicomFileOf4GiBIsNamedTooLargeWithoutBeingRead) {
    const TempFolder folder;
    const auto path = folder.path() / "huge.dcm";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(128, '\0') << "DICM";
    }
    std::filesystem::resize_file(path, std::uintmax_t{1} << 32);

    DICOMFileReader reader;
    const std::uint64_t before = bytesReadSoFar();
    EXPECT_EQ(reader.readFile(path), 0);
    EXPECT_EQ(reader.readFailure(), "it is too large to read (4 GiB or more)");
    EXPECT_LT(bytesReadSoFar() - before, std::uint64_t{1} << 20);
}
