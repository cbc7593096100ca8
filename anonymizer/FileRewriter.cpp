#include "anonymizer/FileRewriter.h"

#include "anonymizer/ByteWriter.h"
#include "anonymizer/PixelEraser.h"
#include "anonymizer/Utf8.h"
#include "dicom/ByteRange.h"
#include "dicom/TagLists.h"
#include "dicom/TagNumber.h"
#include "dicom/TransferSyntax.h"
#include "dicom/VRCode.h"
#include "platform/SystemLog.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string_view>

namespace {

// The elements whose values the rewrite decides, in tag order: the position test
// relies on that order.
enum Row : std::size_t {
    transferSyntaxRow,
    studyDateRow,
    seriesDateRow,
    acquisitionDateRow,
    contentDateRow,
    patientNameRow,
    patientIDRow,
    birthDateRow,
    pixelDataRow,
    rowCount
};

constexpr std::array<TagPair, rowCount> specialTags{{
    {0x0002, 0x0010},
    {0x0008, 0x0020},
    {0x0008, 0x0021},
    {0x0008, 0x0022},
    {0x0008, 0x0023},
    {0x0010, 0x0010},
    {0x0010, 0x0020},
    {0x0010, 0x0030},
    {0x7FE0, 0x0010},
}};

// The value of an element as the file holds it: the text the reader kept or, for an element
// stored with VR UN (a long-length VR, whose text the reader does not keep), its value bytes, so
// that every rule applies to it as to its own VR. Empty when the bytes lie outside the file.
std::string storedValue(const TagInfo& record, std::span<const std::uint8_t> source) {
    if (record.stringValue) {
        return *record.stringValue;
    }
    const auto bytes = byteRange(source, record.valuePosition, record.valueLength);
    if (!bytes || record.valueLength == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

struct SpecialValue {
    TagInfo* record = nullptr;
    std::string value;
};

// A record the reader made for a required element the file lacks.
bool isAdded(const TagInfo& record) {
    return record.totalLength == 0 && record.tagPosition >= 1;
}

bool isPixelData(const TagInfo& record) {
    return record.tagGroup == 0x7FE0 && record.tagItem == 0x0010;
}

bool isPlanarConfiguration(const TagInfo& record) {
    return record.tagGroup == 0x0028 && record.tagItem == 0x0006;
}

std::string tagText(const TagInfo& record) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "(%04X,%04X)", record.tagGroup, record.tagItem);
    return text.data();
}

constexpr std::int64_t preambleSize = 128;

// A Part 10 file: its elements follow the 128-byte preamble and "DICM".
bool hasPreamble(std::span<const std::uint8_t> bytes, const ImgFile& file) {
    constexpr std::int64_t metaStart = preambleSize + 4;
    return file.tagList.front().tagPosition == metaStart && bytes.size() >= metaStart &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()) + preambleSize, 4) == "DICM";
}

// A Part 10 file whose file meta group opens without its group length.
bool lacksMetaGroupLength(std::span<const std::uint8_t> bytes, const ImgFile& file) {
    const TagInfo& first = file.tagList.front();
    return hasPreamble(bytes, file) && first.tagGroup == 0x0002 && first.tagItem != 0x0000 &&
           file.findTag(tagNumber(0x0002, 0x0000)) == nullptr;
}

// What the reader's added records stand for when they carry no VR.
std::uint16_t addedRecordVR(const TagInfo& record) {
    if (record.vr) {
        return *record.vr;
    }
    return record.tagItem == 0x0010 ? vrCodeOf("PN") : vrCodeOf("LO");
}

// Where a written element's group length value lies in the new file, to be
// filled in once the group is written.
struct WrittenRecord {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::size_t end = 0;
    std::size_t start = 0;
    std::optional<std::size_t> groupLengthValueAt;
};

class Assembly {
public:
    Assembly(std::span<const std::uint8_t> bytes, const ImgFile& file, std::vector<std::uint8_t>& out)
        : bytes_(bytes),
          writer_(out),
          bigEndian_(file.bigEndian.value_or(false)),
          implicitVR_(file.implicitVR.value_or(false)) {}

    bool copy(std::int64_t offset, std::int64_t length) {
        const auto range = byteRange(bytes_, offset, length);
        if (!range) {
            return false;
        }
        writer_.putBytes(*range);
        return true;
    }

    // Copies an unchanged element. One that does not lie wholly inside the file's bytes fails
    // the file: cut short, it would deliver a corrupt file.
    std::string copyWhole(const TagInfo& record) {
        const std::size_t at = writer_.position();
        if (!copy(record.tagPosition, record.totalLength)) {
            return "the element " + tagText(record) + " lies outside the file";
        }
        WrittenRecord written{record.tagGroup, record.tagItem, writer_.position(), at, std::nullopt};
        const bool uint32Value = record.valueLength == 4 && record.valuePosition - record.tagPosition >= 8;
        if (record.tagItem == 0x0000 && uint32Value) {
            written.groupLengthValueAt = at + static_cast<std::size_t>(record.valuePosition - record.tagPosition);
        }
        written_.push_back(written);
        return {};
    }

    // An element the reader added: written whole from its fields.
    std::string writeAdded(const TagInfo& record) {
        const std::size_t at = writer_.position();
        writeTag(record);
        const std::uint16_t vr = addedRecordVR(record);
        const bool implicitElement = implicitVR_ && record.tagGroup > 0x0002;
        if (!implicitElement) {
            writer_.putBytes(
                std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(vr & 0xFF), static_cast<std::uint8_t>(vr >> 8)});
            if (isLongLengthVR(vr)) {
                writer_.putBytes(std::array<std::uint8_t, 2>{0, 0});
            }
        }
        const bool longLength = implicitElement || isLongLengthVR(vr);
        return finishNewValue(record, vr, longLength, at);
    }

    // An element with a new value: its tag and VR bytes from the source, then the
    // new length and value.
    std::string writeNewValue(const TagInfo& record) {
        const std::size_t at = writer_.position();
        if (!copy(record.tagPosition, 4) || !copy(record.vrPosition, record.lengthPosition - record.vrPosition)) {
            return "the element " + tagText(record) + " lies outside the file";
        }
        // The source's own header says which length form the element has: VR and
        // 2 reserved bytes before a 4-byte length, or no VR at all (implicit).
        const std::int64_t vrBytes = record.lengthPosition - record.vrPosition;
        const bool longLength = vrBytes == 0 || vrBytes == 4;
        return finishNewValue(record, record.vr.value_or(0), longLength, at);
    }

    // Planar Configuration of decoded pixels: a compressed stream says itself how its samples
    // lie, whatever the element declared, and the decoded samples are written colour by pixel,
    // which is 0 (PS3.3 C.7.6.3.1.3). Copied whole with its value set to 0.
    std::string writePlanarByPixel(const TagInfo& record) {
        const std::size_t at = writer_.position();
        const std::string error = copyWhole(record);
        if (!error.empty() || record.valueLength != 2) {
            return error;
        }
        writer_.patchUInt16(at + static_cast<std::size_t>(record.valuePosition - record.tagPosition), 0, bigEndian_,
                            record.tagGroup);
        return {};
    }

    void writeDecodedPixelData(const TagInfo& record, std::span<const std::uint8_t> pixels,
                               std::int64_t bytesPerSample) {
        const std::size_t at = writer_.position();
        writer_.putUInt16(record.tagGroup, false, record.tagGroup);
        writer_.putUInt16(record.tagItem, false, record.tagGroup);
        // Native pixel data of more than 8 bits is OW in explicit VR (PS3.5 section 8.2).
        const std::uint16_t vr = bytesPerSample > 1 ? vrCodeOf("OW") : vrCodeOf("OB");
        writer_.putBytes(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(vr & 0xFF),
                                                     static_cast<std::uint8_t>(vr >> 8), 0, 0});
        // Values have even lengths (PS3.5 section 7.1.1): a pad byte after an odd buffer.
        const bool pad = pixels.size() % 2 != 0;
        writer_.putUInt32(static_cast<std::uint32_t>(pixels.size() + (pad ? 1 : 0)), false, record.tagGroup);
        writer_.putBytes(pixels);
        if (pad) {
            writer_.putBytes(std::array<std::uint8_t, 1>{0});
        }
        written_.push_back({record.tagGroup, record.tagItem, writer_.position(), at, std::nullopt});
    }

    // A Part 10 file must have its file meta group length (PS3.10 section 7.1);
    // one the source lacks is written here, to be filled in with the others.
    void writeMetaGroupLength() {
        const std::size_t at = writer_.position();
        writer_.putUInt16(0x0002, false, 0x0002);
        writer_.putUInt16(0x0000, false, 0x0002);
        const std::uint16_t vr = vrCodeOf("UL");
        writer_.putBytes(
            std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(vr & 0xFF), static_cast<std::uint8_t>(vr >> 8)});
        writer_.putUInt16(4, false, 0x0002);
        writer_.putUInt32(0, false, 0x0002);
        written_.push_back({0x0002, 0x0000, writer_.position(), at, writer_.position() - 4});
    }

    // Each group length element gets the bytes of the elements of its group that
    // follow it in the new file.
    void fillGroupLengths() {
        for (std::size_t i = 0; i < written_.size(); ++i) {
            if (!written_[i].groupLengthValueAt) {
                continue;
            }
            std::size_t end = written_[i].end;
            for (std::size_t j = i + 1; j < written_.size() && written_[j].group == written_[i].group; ++j) {
                end = written_[j].end;
            }
            const auto length = static_cast<std::uint32_t>(end - written_[i].end);
            writer_.patchUInt32(*written_[i].groupLengthValueAt, length, bigEndian_, written_[i].group);
        }
    }

private:
    void writeTag(const TagInfo& record) {
        writer_.putUInt16(record.tagGroup, bigEndian_, record.tagGroup);
        writer_.putUInt16(record.tagItem, bigEndian_, record.tagGroup);
    }

    std::string finishNewValue(const TagInfo& record, std::uint16_t vr, bool longLength, std::size_t at) {
        const std::uint16_t group = record.tagGroup;
        std::uint32_t length = 0;
        if (vr == vrCodeOf("US")) {
            length = 2;
        } else if (vr == vrCodeOf("UL")) {
            length = 4;
        } else {
            const std::string& value = record.newStringValue ? *record.newStringValue : empty_;
            length =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(record.newValueLength.value_or(0), value.size()));
        }
        if (!longLength && length > 0xFFFF) {
            return "the new value of " + tagText(record) + " is too long for its 2-byte length";
        }
        if (longLength) {
            writer_.putUInt32(length, bigEndian_, group);
        } else {
            writer_.putUInt16(static_cast<std::uint16_t>(length), bigEndian_, group);
        }
        const auto number = static_cast<std::uint64_t>(record.intValue.value_or(0));
        if (vr == vrCodeOf("US")) {
            writer_.putUInt16(static_cast<std::uint16_t>(number), bigEndian_, group);
        } else if (vr == vrCodeOf("UL")) {
            writer_.putUInt32(static_cast<std::uint32_t>(number), bigEndian_, group);
        } else {
            writer_.putString(record.newStringValue ? *record.newStringValue : empty_, length);
        }
        written_.push_back({record.tagGroup, record.tagItem, writer_.position(), at, std::nullopt});
        return {};
    }

    const std::string empty_;
    std::span<const std::uint8_t> bytes_;
    ByteWriter writer_;
    bool bigEndian_;
    bool implicitVR_;
    std::vector<WrittenRecord> written_;
};

}  // namespace

FileRewriter::FileRewriter(RewriteOptions options, DictionaryLookup inDictionary, JpegStreamDecoder jpegDecoder)
    : options_(std::move(options)), inDictionary_(std::move(inDictionary)), jpegDecoder_(std::move(jpegDecoder)) {}

std::string FileRewriter::birthDate(const std::optional<std::string>& ownValue) const {
    if (!ownValue || ownValue->empty()) {
        return {};
    }
    if (!options_.wizAnonDOB.value_or(false)) {
        return *ownValue;
    }
    if (!options_.wizKeepBY.value_or(false)) {
        return "19000101";
    }
    std::string kept = ownValue->substr(0, 4) + "0101";
    // A short source year would leave an odd length; DA is padded with a blank.
    if (kept.size() % 2 != 0) {
        kept.push_back(' ');
    }
    return kept;
}

bool FileRewriter::removes(const TagInfo& record) const {
    const std::uint16_t group = record.tagGroup;
    const std::uint16_t element = record.tagItem;
    if (options_.removeNonStandard && inDictionary_ && !inDictionary_(group, element)) {
        return true;
    }
    if (TagLists::contains(TagLists::identifyingTags, group, element)) {
        return true;
    }
    if (options_.removePhysician && TagLists::contains(TagLists::physicianTags, group, element)) {
        return true;
    }
    if (options_.removePatientDemog && TagLists::contains(TagLists::patientDemogTags, group, element)) {
        return true;
    }
    const bool anonDOB = options_.wizAnonDOB.value_or(false);
    // An absent keep-year answer keeps the age.
    if (group == 0x0010 && element == 0x1010 && anonDOB && options_.wizKeepBY == false) {
        return true;
    }
    // The time of birth goes with the date: together they are the moment of birth.
    if (group == 0x0010 && (element == 0x0032 || element == 0x0033) && anonDOB) {
        return true;
    }
    return options_.removeAllSQTags && record.vr == vrCodeOf("SQ") && group != 0x5200;
}

RewriteOutcome FileRewriter::rewrite(std::span<const std::uint8_t> source, ImgFile& file, const Series& series,
                                     RunIdentity& identity, std::vector<std::uint8_t> buffer) const {
    RewriteOutcome outcome;
    buffer.clear();
    outcome.bytes = std::move(buffer);

    // A record counts for its value only when the special elements stand in tag
    // order, each value before the next one's.
    std::array<SpecialValue, rowCount> rows;
    std::array<bool, rowCount> present{};
    std::int64_t limit = static_cast<std::int64_t>(source.size());
    for (std::size_t i = rowCount; i-- > 0;) {
        rows[i].record = file.findTag(tagNumber(specialTags[i].group, specialTags[i].element));
        const TagInfo* record = rows[i].record;
        if (record && record->valuePosition >= 1 && record->valuePosition < limit) {
            present[i] = true;
            limit = record->valuePosition;
            rows[i].value = i == pixelDataRow ? std::string() : storedValue(*record, source);
        }
    }

    identity.anonDOB = birthDate(present[birthDateRow] ? std::optional(rows[birthDateRow].value) : std::nullopt);
    if (identity.anonName.empty()) {
        const TagInfo* name = file.findTag(tagNumber(0x0010, 0x0010));
        identity.anonName = name ? storedValue(*name, source) : "";
        identity.anonNameLen = static_cast<std::uint32_t>(identity.anonName.size());
        identity.keptNameSet = SpecificCharacterSet::of(file);
    }
    if (identity.anonID.empty()) {
        const TagInfo* id = file.findTag(tagNumber(0x0010, 0x0020));
        identity.anonID = id ? storedValue(*id, source) : "";
        identity.anonIDLen = static_cast<std::uint32_t>(identity.anonID.size());
        identity.keptIDSet = SpecificCharacterSet::of(file);
    }
    if (options_.anonImageDates) {
        for (std::size_t i = studyDateRow; i <= contentDateRow; ++i) {
            if (rows[i].value.size() == 8) {
                rows[i].value = "19000101";
            }
        }
    }

    const TagInfo* pixelRecord = rows[pixelDataRow].record;
    const bool encapsulated = file.basicOffsetTable.has_value() || !file.pixelFragments.empty();
    const bool erasersApply = PixelEraser::anyApplies(series, file);
    // Only a file an eraser burns into is decoded: the others of its series keep their
    // compressed pixels as they came.
    const bool decode = erasersApply && (file.compressed.value_or(false) || encapsulated);
    if (decode && !TransferSyntax::fromUID(rows[transferSyntaxRow].value).jpegLossless()) {
        // The UID is the file's text, read one ISO-8859-1 character per byte as elsewhere.
        outcome.error = "its pixel data (transfer syntax " + latin1ToUtf8(rows[transferSyntaxRow].value) +
                        ") cannot be decoded, so the erasers cannot be burned in";
        return outcome;
    }
    if (decode) {
        rows[transferSyntaxRow].value = std::string(TransferSyntax::explicitLittleEndianUID);
    }

    rows[patientNameRow].value = identity.anonName.substr(0, identity.anonNameLen);
    rows[patientIDRow].value = identity.anonID.substr(0, identity.anonIDLen);
    rows[birthDateRow].value = identity.anonDOB;
    for (std::size_t i = transferSyntaxRow; i <= birthDateRow; ++i) {
        if (rows[i].record) {
            rows[i].record->newStringValue = rows[i].value;
            rows[i].record->newValueLength = static_cast<std::uint32_t>(rows[i].value.size());
        }
    }

    const TagInfo* previous = nullptr;
    bool contiguous = true;
    for (TagInfo& record : file.tagList) {
        if (previous && record.tagPosition != previous->tagPosition + previous->totalLength) {
            systemLog("tag position error");
            contiguous = false;
        }
        previous = &record;
        if (removes(record)) {
            record.removeDuringAnonymize = true;
        }
    }
    // Bytes that no record holds would be left out of the copy, which would then be delivered cut
    // short. Fewer than 8 bytes after the last element cannot hold one.
    if (previous && (!contiguous || previous->tagPosition + previous->totalLength + 8 <=
                                        static_cast<std::int64_t>(source.size()))) {
        outcome.error = "its elements could not be read to the end of the file, so its copy would be cut short";
        return outcome;
    }

    PixelLayout layout;
    if (const TagInfo* samples = file.findTag(tagNumber(0x0028, 0x0002)); samples && samples->intValue) {
        layout.samplesPerPixel = *samples->intValue;
    }
    layout.bigEndian = file.bigEndian.value_or(false) && !decode;
    // Decoded pixels are laid out by pixel, whatever the file declared (see writePlanarByPixel).
    layout.colourByPlane = file.colourByPlane() && !decode;

    std::vector<std::uint8_t> burned;
    DecodedPixels decoded;
    if (decode || erasersApply) {
        if (!file.width || !file.height || !file.bitsAlloc || !pixelRecord) {
            outcome.error = "its image geometry or pixel data is missing, so the erasers cannot be burned in";
            return outcome;
        }
        layout.width = *file.width;
        layout.height = *file.height;
        layout.bytesPerSample = *file.bitsAlloc / 8;
        // Rows and Columns are US (PS3.3 C.7.6.3): anything wider is no image to burn into.
        if (layout.bytesPerSample < 1 || layout.bytesPerSample > 4 || layout.width <= 0 || layout.height <= 0 ||
            layout.width > 0xFFFF || layout.height > 0xFFFF || layout.samplesPerPixel < 1 ||
            layout.samplesPerPixel > 4) {
            outcome.error = "erasers cannot be burned into pixels of " + std::to_string(*file.bitsAlloc) +
                            " bits in a " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                            " image";
            return outcome;
        }
    }
    if (decode) {
        decoded = PixelDecoding::decode(source, file, layout, jpegDecoder_);
        if (!decoded.ok()) {
            outcome.error = "its pixel data could not be decoded: " + decoded.error;
            return outcome;
        }
        if (decoded.bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
            outcome.error = "its decoded pixel data is too large for one file";
            return outcome;
        }
        PixelEraser::burnAll(decoded.bytes, layout, file, series);
    } else if (erasersApply) {
        const std::int64_t needed = layout.frameSize() * PixelEraser::frameCount(file);
        if (!byteRange(source, pixelRecord->valuePosition, pixelRecord->valueLength) ||
            static_cast<std::int64_t>(pixelRecord->valueLength) < needed) {
            outcome.error = "its pixel data is shorter than its image geometry, so the erasers cannot be burned in";
            return outcome;
        }
        burned.assign(source.begin(), source.end());
        PixelEraser::burnAll(std::span(burned).subspan(static_cast<std::size_t>(pixelRecord->valuePosition),
                                                       static_cast<std::size_t>(pixelRecord->valueLength)),
                             layout, file, series);
    }

    const std::span<const std::uint8_t> bytes = burned.empty() ? source : std::span<const std::uint8_t>(burned);
    outcome.bytes.reserve(bytes.size() + 256);
    if (file.tagList.empty()) {
        outcome.bytes.assign(bytes.begin(), bytes.end());
        return outcome;
    }
    Assembly assembly(bytes, file, outcome.bytes);
    // Whatever the source's preamble holds (a vendor's header, another format's data, the
    // patient's name) stays behind: the copy gets the standard one, all zeros.
    const std::int64_t preamble = hasPreamble(bytes, file) ? preambleSize : 0;
    outcome.bytes.resize(static_cast<std::size_t>(preamble), 0);
    if (!assembly.copy(preamble, std::min<std::int64_t>(file.tagList.front().tagPosition,
                                                        static_cast<std::int64_t>(bytes.size())) -
                                     preamble)) {
        outcome.error = "its first element lies outside the file";
        return outcome;
    }
    if (lacksMetaGroupLength(bytes, file)) {
        assembly.writeMetaGroupLength();
    }
    for (const TagInfo& record : file.tagList) {
        if (decode && isPixelData(record)) {
            // The encapsulated pixel data and whatever followed it are replaced by the
            // native samples, which end the file.
            assembly.writeDecodedPixelData(record, decoded.bytes, layout.bytesPerSample);
            break;
        }
        if (record.removeDuringAnonymize) {
            continue;
        }
        std::string error;
        if (isAdded(record)) {
            error = assembly.writeAdded(record);
        } else if (decode && isPlanarConfiguration(record)) {
            error = assembly.writePlanarByPixel(record);
        } else if (record.newValueLength) {
            error = assembly.writeNewValue(record);
        } else {
            error = assembly.copyWhole(record);
        }
        if (!error.empty()) {
            outcome.error = error;
            outcome.bytes.clear();
            return outcome;
        }
    }
    assembly.fillGroupLengths();
    return outcome;
}
