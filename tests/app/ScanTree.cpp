/*
 * Makes small DICOM folders on disk for tests that scan them, along with the list of what they
 * hold. The specs from series() drive both the files root() writes and the number dicomFileCount()
 * gives, so the two stay in step. Each image goes through writeImage, which has DCMTK's dump2dcm
 * build it from a text dump and raw pixels; exactImage instead builds its bytes in memory. Both
 * folders are filled on first use and shared for the rest of the process, so a test that changes
 * them changes them for the others.
 */
#include "ScanTree.h"

#include "support/DcmtkTool.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Writes a bright disc on a left-to-right ramp. A larger seed gives a smaller disc: for 64 rows
// the radius is about 21 with seed 0, 16 with 1 and 13 with 2. Values stay at 4000 or below, which
// fits the 12 stored bits declared in the dump.
void writePixels(const fs::path& file, int rows, int columns, int seed) {
    std::ofstream out(file, std::ios::binary);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const double dx = x - columns / 2.0;
            const double dy = y - rows / 2.0;
            const bool disc = std::sqrt(dx * dx + dy * dy) < rows / (3.0 + seed);
            const int value = disc ? 4000 : (x * 4000) / columns;
            // Low byte first, two bytes for each pixel: 4000 is 0x0FA0 and goes out as A0 0F.
            out.put(static_cast<char>(value & 0xFF));
            out.put(static_cast<char>(value >> 8));
        }
    }
}

}  // namespace

const std::vector<ScanTree::SeriesSpec>& ScanTree::series() {
    // Series of one patient must stay next to each other, because root() starts a new patient
    // folder whenever the ID changes.
    static const std::vector<SeriesSpec> specs = {
        {"DOE^JANE", "P001", "19700101", "1.2.826.0.1.3680043.9.7001.1", "1.2.826.0.1.3680043.9.7001.1.1", "CT",
         "Head axial", 3},
        {"DOE^JANE", "P001", "19700101", "1.2.826.0.1.3680043.9.7001.1", "1.2.826.0.1.3680043.9.7001.1.2", "MR",
         "T1 sagittal", 2},
        {"ROE^RICHARD", "P002", "19800202", "1.2.826.0.1.3680043.9.7001.2", "1.2.826.0.1.3680043.9.7001.2.1", "CT",
         "Chest", 2},
        {"ROE^RICHARD", "P002", "19800202", "1.2.826.0.1.3680043.9.7001.3", "1.2.826.0.1.3680043.9.7001.3.1", "MR",
         "Knee", 1},
    };
    return specs;
}

std::vector<std::uint8_t> ScanTree::exactImage(const SeriesSpec& spec, int number) {
    // UIDs are padded with a NUL to an even length (PS3.5 6.2).
    const auto uid = [](std::string value) { return value.size() % 2 ? value + '\0' : value; };
    // Elements are added in ascending tag order, as a DICOM data set requires. Image 1 of the
    // first series has a UID of 32 characters and needs no padding; image 10 would have 33 and get
    // one NUL. The pixel data is 64 * 64 * 2 = 8192 zero bytes, matching the rows, columns and 16
    // bits allocated above it.
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.1")
        .element(0x0008, 0x0018, "UI", uid(spec.seriesUID + "." + std::to_string(number)))
        .element(0x0008, 0x0060, "CS", spec.modality)
        .element(0x0010, 0x0010, "PN", spec.patientName)
        .element(0x0010, 0x0020, "LO", spec.patientID)
        .element(0x0010, 0x0030, "DA", spec.birthDate)
        .element(0x0020, 0x000D, "UI", uid(spec.studyUID))
        .element(0x0020, 0x000E, "UI", uid(spec.seriesUID))
        .element(0x0020, 0x0013, "IS", std::to_string(number) + " ")
        .element(0x0028, 0x0004, "CS", "MONOCHROME2 ")
        .us(0x0028, 0x0010, 64)
        .us(0x0028, 0x0011, 64)
        .us(0x0028, 0x0100, 16)
        .us(0x0028, 0x0101, 12)
        .us(0x0028, 0x0103, 0)
        .element(0x7FE0, 0x0010, "OW", std::string(64 * 64 * 2, '\0'))
        .bytes();
}

// Gives 3 + 2 + 2 + 1 = 8. The DICOMDIR and the small file that root() adds are left out, as are
// the files of otherRoot().
int ScanTree::dicomFileCount() {
    int count = 0;
    for (const auto& spec : series()) {
        count += spec.files;
    }
    return count;
}

// The folder of the file must already exist. The pixels and the dump are written beside it under
// the same base name, so two images in one folder need different base names.
void ScanTree::writeImage(const fs::path& file, const SeriesSpec& spec, int number, int rows, int columns) {
    const auto pixels = fs::path(file).replace_extension(".raw");
    // Images 1, 2 and 3 get seeds 1, 2 and 0, so neighbouring images of a series look different.
    writePixels(pixels, rows, columns, number % 3);
    const auto dump = fs::path(file).replace_extension(".txt");
    {
        // The inner block closes the stream, so the whole dump is on disk before dump2dcm reads
        // it.
        std::ofstream out(dump);
        out << "(0008,0016) UI =CTImageStorage\n"
            << "(0008,0018) UI [" << spec.seriesUID << "." << number << "]\n"
            << "(0008,0060) CS [" << spec.modality << "]\n"
            << "(0008,103e) LO [" << spec.description << "]\n"
            << "(0010,0010) PN [" << spec.patientName << "]\n"
            << "(0010,0020) LO [" << spec.patientID << "]\n"
            << "(0010,0030) DA [" << spec.birthDate << "]\n"
            << "(0020,000d) UI [" << spec.studyUID << "]\n"
            << "(0020,000e) UI [" << spec.seriesUID << "]\n"
            << "(0020,0013) IS [" << number << "]\n"
            << "(0028,0002) US 1\n"
            << "(0028,0004) CS [MONOCHROME2]\n"
            << "(0028,0010) US " << rows << "\n"
            << "(0028,0011) US " << columns << "\n"
            << "(0028,0100) US 16\n"
            << "(0028,0101) US 12\n"
            << "(0028,0102) US 11\n"
            << "(0028,0103) US 0\n"
            << "(0028,1050) DS [2000]\n"
            << "(0028,1051) DS [4000]\n"
            << "(7fe0,0010) OW =" << pixels.string() << "\n";
    }
    if (DcmtkTool::run("dump2dcm", {"--quiet", dump.string(), file.string()}) != 0) {
        throw std::runtime_error("dump2dcm failed for " + file.string());
    }
    fs::remove(dump);
    fs::remove(pixels);
}

const fs::path& ScanTree::root() {
    static const TempFolder folder;
    // A static set by a lambda runs the writing once, even with several threads calling. If
    // writeImage throws, it stays unset and the next call tries again. The folder is declared
    // first because the lambda uses it.
    static const bool made = [] {
        int patient = 0;
        std::string lastPatient;
        for (const auto& spec : series()) {
            // The IDs P001, P001, P002, P002 give the folders patient1, patient1, patient2,
            // patient2.
            if (spec.patientID != lastPatient) {
                ++patient;
                lastPatient = spec.patientID;
            }
            // The last three characters of the series UID tell the series apart: the first two
            // become CT1.1 and MR1.2. The DICOMDIR copy below relies on the name CT1.1.
            const auto dir = folder.path() / ("patient" + std::to_string(patient)) /
                             (spec.modality + spec.seriesUID.substr(spec.seriesUID.size() - 3));
            fs::create_directories(dir);
            for (int number = 1; number <= spec.files; ++number) {
                writeImage(dir / ("IM" + std::to_string(number) + ".dcm"), spec, number, 64, 64);
            }
        }
        // A DICOMDIR is never read, whatever it holds; a file of 5120 bytes or less neither.
        fs::copy_file(folder.path() / "patient1" / "CT1.1" / "IM1.dcm", folder.path() / "DICOMDIR");
        fs::create_directories(folder.path() / "small");
        // 16 * 16 * 2 is 512 bytes of pixels, which keeps the file under the size limit, while a
        // 64 by 64 image has 8192 in pixels alone. Number 9 keeps its UID apart from images 1 to 3
        // of the same series.
        writeImage(folder.path() / "small" / "tiny.dcm", series().front(), 9, 16, 16);
        return true;
    }();
    (void)made;
    return folder.path();
}

// A second source whose patient, study and series do not occur in root(), with its two images
// directly in the folder instead of in subfolders.
const fs::path& ScanTree::otherRoot() {
    static const TempFolder folder;
    static const bool made = [] {
        const SeriesSpec spec{
            "ZED^ZOEY", "P003",    "19900303", "1.2.826.0.1.3680043.9.7001.9", "1.2.826.0.1.3680043.9.7001.9.1",
            "CT",       "Abdomen", 2};
        for (int number = 1; number <= spec.files; ++number) {
            writeImage(folder.path() / ("IM" + std::to_string(number) + ".dcm"), spec, number, 64, 64);
        }
        return true;
    }();
    (void)made;
    return folder.path();
}
