#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A source folder made once per test binary with DCMTK's dump2dcm: two patients with four
// series between them, a DICOMDIR and a DICOM file too small to be read.
class ScanTree {
public:
    struct SeriesSpec {
        std::string patientName;
        std::string patientID;
        std::string birthDate;
        std::string studyUID;
        std::string seriesUID;
        std::string modality;
        std::string description;
        int files;
    };

    // The specs, in the order the scan meets them.
    static const std::vector<SeriesSpec>& series();
    // The folder; made on first use.
    static const std::filesystem::path& root();
    // Files the scan files: every series file, not the DICOMDIR or the small file.
    static int dicomFileCount();
    // Another source: one patient, ZED^ZOEY, with one series of two files.
    static const std::filesystem::path& otherRoot();

    // One blank 64 x 64 16-bit image of the series, large enough for the scan to read, with its
    // texts exactly as given: pad blanks and empty values, which dump2dcm trims or drops, stay.
    static std::vector<std::uint8_t> exactImage(const SeriesSpec& spec, int number);

    // One CT image of `rows` x `columns` 16-bit pixels with a pattern, written by dump2dcm.
    static void writeImage(const std::filesystem::path& file, const SeriesSpec& spec, int number, int rows,
                           int columns);
};
