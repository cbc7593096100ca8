#pragma once

#include "dicom/DICOMFileReader.h"
#include "dicom/ImgFile.h"
#include "dicom/TagNumber.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// A real file as the scan leaves it: parsed and filled by the reader, with its bytes and the
// position and length of its Pixel Data value, as the thumbnail worker passes them.
struct ReadFixture {
    std::shared_ptr<ImgFile> file;
    std::vector<std::uint8_t> data;
    std::int64_t offset = 0;
    std::optional<std::uint32_t> length;

    static ReadFixture read(const std::filesystem::path& path) {
        ReadFixture fixture;
        std::ifstream stream(path, std::ios::binary);
        fixture.data.assign(std::istreambuf_iterator<char>(stream), {});
        DICOMFileReader reader;
        reader.readFile(path);
        fixture.file = reader.currentFile;
        if (const TagInfo* pixels = fixture.file->findTag(tagNumber(0x7FE0, 0x0010))) {
            fixture.offset = pixels->valuePosition;
        }
        fixture.length = fixture.file->pixelSize;
        return fixture;
    }

    static ReadFixture fromBytes(const std::vector<std::uint8_t>& bytes) {
        const TempFolder folder;
        return read(folder.write("fixture.dcm", bytes));
    }

    // The fragment bytes of a single-frame encapsulated file: one JPEG stream.
    std::vector<std::uint8_t> firstFragment() const {
        const auto& fragment = file->pixelFragments.at(0);
        const auto start = data.begin() + fragment.offset;
        return {start, start + fragment.length};
    }
};

inline std::filesystem::path jpegFixture(const std::string& name) {
    return std::filesystem::path(ORVANE_TEST_DATA_DIR) / "jpeg" / name;
}
