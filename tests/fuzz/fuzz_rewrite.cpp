// Feeds arbitrary bytes through the reader into the file rewrite, with erasers
// and every removal option, so that positions, lengths and encapsulated pixel
// data from a hostile file are exercised by the code that copies, burns and
// assembles frames from them. The rewrite must either fail the file or write a
// whole one. The JPEG decoder has its own fuzz target; here a stand-in decodes
// each frame's stream into an image whose geometry and samples come from the
// stream's bytes, so that both the refused and the accepted paths are reached.
#include "anonymizer/FileRewriter.h"
#include "dicom/DICOMDict.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/TagNumber.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

namespace {

std::optional<std::int64_t> intOf(const ImgFile& file, std::uint16_t group, std::uint16_t element) {
    const TagInfo* record = file.findTag(tagNumber(group, element));
    return record ? record->intValue : std::nullopt;
}

// The image fields the reader's filing step would set.
void fillImageFields(DICOMFileReader& reader) {
    ImgFile& file = *reader.currentFile;
    file.width = intOf(file, 0x0028, 0x0011);
    file.height = intOf(file, 0x0028, 0x0010);
    file.bitsAlloc = intOf(file, 0x0028, 0x0100);
    file.numFrames = intOf(file, 0x0028, 0x0008).value_or(1);
    file.seq = intOf(file, 0x0020, 0x0013);
    file.bigEndian = reader.transferSyntax.bigEndian();
    file.implicitVR = reader.transferSyntax.implicitVR();
    file.compressed = reader.transferSyntax.encapsulated();
}

JPEGLosslessImage standInDecoder(std::span<const std::uint8_t> stream) {
    if (stream.size() < 3) {
        throw std::runtime_error("stream too short");
    }
    JPEGLosslessImage image;
    image.width = stream[0] % 8 + 1;
    image.height = stream[1] % 8 + 1;
    image.precision = 16;
    image.components.resize(stream[2] % 2 == 0 ? 1 : 3);
    for (auto& component : image.components) {
        for (std::int64_t i = 0; i < image.width * image.height; ++i) {
            component.push_back(stream[static_cast<std::size_t>(i) % stream.size()]);
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DICOMFileReader reader;
    const std::span<const std::uint8_t> bytes(data, size);
    reader.loadData(bytes);
    if (!reader.isDICOM) {
        return 0;
    }
    reader.readTags(static_cast<std::uint32_t>(size), reader.noHead ? 0 : 132, 0);
    fillImageFields(reader);
    ImgFile& file = *reader.currentFile;

    Series series;
    series.erasers.emplace_back(EraseMode::multi, 1, 0.0, 0.0, 3.0, 2.0, 4, 4);
    series.erasers.emplace_back(EraseMode::single, 2, 1.0, 1.0, 2.0, 2.0, 4, 4);
    // One drawn on an image of this file: its second frame when it has frames.
    series.erasers.emplace_back(EraseMode::single, 2, 0.0, 1.0, 2.0, 3.0, 4, 4);
    series.erasers.back().image = ImageRef{file.url, file.numFrames.value_or(1) >= 2 ? 2 : 0};
    RewriteOptions options;
    options.anonImageDates = true;
    options.removePhysician = true;
    options.removePatientDemog = true;
    options.removeAllSQTags = (size % 2) == 0;
    options.wizAnonDOB = true;
    options.wizKeepBY = (size % 3) == 0;
    const FileRewriter rewriter(
        options,
        [](std::uint16_t group, std::uint16_t element) {
            return DICOMDict::sharedDictionary().indexOfTag(group, element) >= 0;
        },
        standInDecoder);
    RunIdentity identity{"FUZZ^NAME ", 10, "", 0, "", std::nullopt, std::nullopt};
    const RewriteOutcome outcome = rewriter.rewrite(bytes, file, series, identity);
    if (!outcome.ok() && !outcome.bytes.empty()) {
        std::abort();  // a failed file must not come with bytes to deliver
    }
    reader.releaseData();
    return 0;
}
