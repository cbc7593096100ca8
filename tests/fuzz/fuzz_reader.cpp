// Feeds arbitrary bytes to the reader's parser. Beyond the sanitizers' checks it asserts that
// every recorded position stays inside the bytes, since the file rewrite and the viewers copy
// and decode from those positions.
#include "dicom/DICOMFileReader.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkRecords(const std::vector<TagInfo>& records, std::int64_t size) {
    for (const auto& record : records) {
        check(record.tagPosition >= 0);
        check(record.tagPosition + record.totalLength <= size);
        if (record.valueLength != undefinedLength) {
            check(record.valuePosition + record.valueLength <= size);
        }
        for (const auto& item : record.items) {
            checkRecords(item, size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DICOMFileReader reader;
    reader.loadData(std::span<const std::uint8_t>(data, size));
    if (!reader.isDICOM) {
        return 0;
    }
    reader.readTags(static_cast<std::uint32_t>(size), reader.noHead ? 0 : 132, 0);
    const auto fileSize = static_cast<std::int64_t>(size);
    checkRecords(reader.currentFile->tagList, fileSize);
    for (const auto& fragment : reader.currentFile->pixelFragments) {
        check(fragment.offset + fragment.length <= fileSize);
    }
    check(reader.ptrpos >= 0);
    reader.releaseData();
    return 0;
}
