#include "dicom/DICOMFileReader.h"

#include "dicom/ByteRange.h"
#include "dicom/DICOMDict.h"
#include "dicom/PatientFiler.h"
#include "dicom/SourceFingerprint.h"
#include "dicom/SourceFile.h"
#include "dicom/TagLists.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"
#include "dicom/ValueText.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>

namespace {

constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;
constexpr std::uint16_t itemGroup = 0xFFFE;
constexpr std::uint16_t itemTag = 0xE000;
constexpr std::uint16_t itemDelimitationTag = 0xE00D;
constexpr std::uint16_t sequenceDelimitationTag = 0xE0DD;
constexpr std::int64_t preambleAndMarker = 132;
constexpr std::uint64_t largestReadableFile = 0xFFFFFFFFull;
// Each nested item costs stack, and a hostile file can nest items a few bytes apart. Real data
// sets nest a handful of levels (structured reports a few dozen); deeper items are stepped over
// without being recorded, so the elements after them are still found.
constexpr int maxNesting = 200;

bool isPixelData(std::uint16_t group, std::uint16_t element) {
    return group == 0x7FE0 && element == 0x0010;
}

template <typename Unsigned = std::uint32_t>
Unsigned unsignedOf(std::span<const std::uint8_t> bytes, bool bigEndianOrder) {
    Unsigned value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t shift = bigEndianOrder ? bytes.size() - 1 - i : i;
        value |= static_cast<Unsigned>(bytes[i]) << (8 * shift);
    }
    return value;
}

// A tag word (group then element, 2 bytes each) in the given byte order.
struct TagWord {
    std::uint16_t group;
    std::uint16_t element;

    bool is(std::uint16_t g, std::uint16_t e) const { return group == g && element == e; }
};

TagWord tagWordOf(std::span<const std::uint8_t> bytes, bool bigEndianOrder) {
    return {static_cast<std::uint16_t>(unsignedOf(bytes.subspan(0, 2), bigEndianOrder)),
            static_cast<std::uint16_t>(unsignedOf(bytes.subspan(2, 2), bigEndianOrder))};
}

enum class HeadKind { notDICOM, marker, knownFirstTag };

// Whether bytes that begin as these are DICOM: the "DICM" marker after the 128-byte preamble
// (PS3.10 section 7.1), or, without a preamble, a first tag the dictionary knows (read as
// implicit VR little endian). The first preambleAndMarker bytes decide.
HeadKind headKindOf(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t marker[] = {'D', 'I', 'C', 'M'};
    if (head.size() >= preambleAndMarker && std::equal(std::begin(marker), std::end(marker), head.begin() + 128)) {
        return HeadKind::marker;
    }
    if (head.size() < 4) {
        return HeadKind::notDICOM;
    }
    const auto first = tagWordOf(head.first(4), false);
    return DICOMDict::sharedDictionary().indexOfTag(first.group, first.element) >= 0 ? HeadKind::knownFirstTag
                                                                                     : HeadKind::notDICOM;
}

}  // namespace

struct DICOMFileReader::ElementHeader {
    std::uint16_t vr = 0;
    std::int64_t lengthPosition = 0;
    std::int64_t valuePosition = 0;
    std::uint32_t valueLength = 0;
    std::uint32_t headerBytes = 0;
};

DICOMFileReader::DICOMFileReader() : ownTree_(std::make_unique<PatientTree>()), tree_(ownTree_.get()) {}

DICOMFileReader::DICOMFileReader(PatientTree& tree, ReaderObserver* observer) : tree_(&tree), observer_(observer) {}

void DICOMFileReader::loadData(std::span<const std::uint8_t> bytes) {
    classData = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    classDataSize = bytes.size();
    std::copy(bytes.begin(), bytes.end(), classData.get());
    startFile();
}

void DICOMFileReader::startFile() {
    const auto bytes = rawData();
    ptrpos = 0;
    implicitVR = false;
    noHead = false;
    isDICOM = false;
    bigEndian = false;
    transferSyntax = TransferSyntax();
    syntaxDecided_ = false;
    currentTag = nullptr;
    currentFile = std::make_shared<ImgFile>();
    cut_ = false;
    damage_.reset();
    nesting_ = 0;

    const HeadKind kind = headKindOf(bytes);
    if (kind == HeadKind::marker) {
        isDICOM = true;
        ptrpos = preambleAndMarker;
        return;
    }
    if (kind == HeadKind::knownFirstTag) {
        noHead = true;
        isDICOM = true;
        transferSyntax = TransferSyntax::implicitLittleEndian();
        syntaxDecided_ = true;
        implicitVR = true;
    }
}

// The first Transfer Syntax UID of the data set decides how the elements after group 0002 are
// read, and how the file is filed and rewritten.
void DICOMFileReader::decideSyntax(std::span<const std::uint8_t> uid) {
    transferSyntax = TransferSyntax::fromUID(std::string_view(reinterpret_cast<const char*>(uid.data()), uid.size()));
    syntaxDecided_ = true;
    bigEndian = transferSyntax.bigEndian();
    implicitVR = transferSyntax.implicitVR();
}

void DICOMFileReader::damaged(std::string why) {
    if (!damage_) {
        damage_ = std::move(why);
    }
}

void DICOMFileReader::releaseData() {
    classData.reset();
    classDataSize = 0;
    currentTag = nullptr;
}

std::span<const std::uint8_t> DICOMFileReader::rawData() const {
    if (!classData) {
        return {};
    }
    return {classData.get(), classDataSize};
}

std::optional<std::span<const std::uint8_t>> DICOMFileReader::bytesAt(std::int64_t position, std::uint64_t count) {
    const auto bytes = byteRange(rawData(), position, count);
    if (!bytes) {
        cut_ = true;
        // No file this reader takes reaches past 4 GiB: such a length is damage, not a short copy.
        const bool beyondAnyFile =
            position < 0 || static_cast<std::uint64_t>(position) + count > largestReadableFile;
        damaged(beyondAnyFile ? "it is damaged: an element claims more bytes than a file can hold"
                              : "it is cut short");
    }
    return bytes;
}

std::optional<std::uint32_t> DICOMFileReader::wordAt(std::int64_t position, bool bigEndianOrder, int width) {
    const auto bytes = bytesAt(position, static_cast<std::uint64_t>(width));
    if (!bytes) {
        return std::nullopt;
    }
    return unsignedOf(*bytes, bigEndianOrder);
}

std::uint8_t DICOMFileReader::readByte() {
    const auto value = wordAt(ptrpos, false, 1);
    ptrpos += value ? 1 : 0;
    return static_cast<std::uint8_t>(value.value_or(0));
}

std::uint16_t DICOMFileReader::readUInt16() {
    const auto value = wordAt(ptrpos, false, 2);
    ptrpos += value ? 2 : 0;
    return static_cast<std::uint16_t>(value.value_or(0));
}

std::uint32_t DICOMFileReader::readUInt32() {
    const auto value = wordAt(ptrpos, false, 4);
    ptrpos += value ? 4 : 0;
    return value.value_or(0);
}

std::uint64_t DICOMFileReader::readUInt64() {
    const auto bytes = bytesAt(ptrpos, 8);
    if (!bytes) {
        return 0;
    }
    ptrpos += 8;
    return unsignedOf<std::uint64_t>(*bytes, false);
}

std::vector<TagInfo>* DICOMFileReader::listOf(std::int64_t itemIndex) {
    if (currentTag == nullptr) {
        return &currentFile->tagList;
    }
    if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= currentTag->items.size()) {
        return nullptr;
    }
    return &currentTag->items[static_cast<std::size_t>(itemIndex)];
}

// The header of the element at position, whose tag has been read (PS3.5 section 7.1).
std::optional<DICOMFileReader::ElementHeader> DICOMFileReader::readHeader(std::int64_t position,
                                                                          bool elementBigEndian) {
    const auto tagBytes = bytesAt(position, 8);
    if (!tagBytes) {
        return std::nullopt;
    }
    const auto tag = tagWordOf(*tagBytes, elementBigEndian);
    ElementHeader header;
    if (implicitVR && tag.group != 0x0002) {
        header.lengthPosition = position + 4;
        header.valuePosition = position + 8;
        header.headerBytes = 8;
        header.valueLength = unsignedOf(tagBytes->subspan(4, 4), elementBigEndian);
        header.vr = DICOMDict::sharedDictionary().vrCode(tag.group, tag.element);
        if (header.vr == 0) {
            header.vr = header.valueLength == undefinedLength ? vrCodeOf("SQ") : vrCodeOf("OB");
        }
        return header;
    }
    header.vr = static_cast<std::uint16_t>(unsignedOf(tagBytes->subspan(4, 2), false));
    if (!isLongLengthVR(header.vr)) {
        header.lengthPosition = position + 6;
        header.valuePosition = position + 8;
        header.headerBytes = 8;
        header.valueLength = unsignedOf(tagBytes->subspan(6, 2), elementBigEndian);
        return header;
    }
    const auto length = wordAt(position + 8, elementBigEndian, 4);
    if (!length) {
        return std::nullopt;
    }
    header.lengthPosition = position + 8;
    header.valuePosition = position + 12;
    header.headerBytes = 12;
    header.valueLength = *length;
    return header;
}

void DICOMFileReader::readTags(std::uint32_t end, std::int64_t start, std::int64_t itemIndex) {
    ptrpos = start;
    // Only the enclosing sequence's walk adds items, so this list stays in place meanwhile.
    std::vector<TagInfo>* const list = listOf(itemIndex);
    if (list == nullptr) {
        return;
    }
    bool previousBigEndian = false;
    while (!cut_) {
        const std::int64_t p = ptrpos;
        const auto tagBytes = bytesAt(p, 8);
        if (!tagBytes) {
            return;
        }
        // Group 0002 is always little endian (PS3.10 section 7.1), even in a big-endian file.
        const bool metaGroup = unsignedOf(tagBytes->subspan(0, 2), false) == 0x0002;
        const bool elementBigEndian = metaGroup ? previousBigEndian : (previousBigEndian || bigEndian);
        const auto tag = tagWordOf(*tagBytes, elementBigEndian);

        if (tag.is(itemGroup, itemDelimitationTag)) {
            const auto lengthBytes = tagBytes->subspan(4, 4);
            const bool zeroLength =
                std::all_of(lengthBytes.begin(), lengthBytes.end(), [](std::uint8_t b) { return b == 0; });
            ptrpos = zeroLength ? p + 8 : p + 4;
            return;
        }

        const auto header = readHeader(p, elementBigEndian);
        if (!header) {
            return;
        }
        const bool longLength = isLongLengthVR(header->vr);
        const bool undefined = longLength && header->valueLength == undefinedLength;
        if (!undefined && !bytesAt(header->valuePosition, header->valueLength)) {
            return;
        }

        TagInfo record(tag.group, tag.element, p, p + 4, header->lengthPosition, header->valuePosition,
                       header->valueLength, undefined ? 0 : header->headerBytes + header->valueLength);
        record.vr = header->vr;
        record.nested = currentTag != nullptr;

        if (tag.is(0x0002, 0x0010) && currentTag == nullptr && !syntaxDecided_) {
            decideSyntax(longLength ? std::span<const std::uint8_t>()
                                    : *bytesAt(header->valuePosition, header->valueLength));
        }

        if (!longLength) {
            decodeShortValue(record, *bytesAt(header->valuePosition, header->valueLength));
            list->push_back(std::move(record));
            ptrpos = header->valuePosition + header->valueLength;
        } else if (header->vr == vrCodeOf("SQ") || (header->vr == vrCodeOf("UN") && undefined)) {
            list->push_back(std::move(record));
            ptrpos = header->valuePosition;
            walkItems(list->back(), end, elementBigEndian);
        } else if (isPixelData(tag.group, tag.element) && undefined) {
            ptrpos = header->valuePosition;
            if (!walkFragments(record, end, elementBigEndian)) {
                return;
            }
            list->push_back(std::move(record));
        } else if (undefined) {
            // Only sequences and encapsulated pixel data may have an undefined length: the
            // rest of the data cannot be found.
            list->push_back(std::move(record));
            ptrpos = static_cast<std::int64_t>(rawData().size());
            cut_ = true;
            damaged("it is damaged: an element other than a sequence has no length");
            return;
        } else {
            if (isPixelData(tag.group, tag.element) && header->valueLength > 0) {
                record.stringValue = std::to_string(header->valueLength);
            }
            list->push_back(std::move(record));
            ptrpos = header->valuePosition + header->valueLength;
        }

        previousBigEndian = elementBigEndian;
        // An element needs at least its 8 header bytes; one of length 0 may end the data set
        // exactly at its end.
        if (ptrpos + 8 > static_cast<std::int64_t>(end)) {
            return;
        }
    }
}

// Numbers follow the file's syntax as read so far, not the element's own byte order.
void DICOMFileReader::decodeShortValue(TagInfo& record, std::span<const std::uint8_t> value) {
    const auto vr = record.vr.value_or(0);
    if (vr == vrCodeOf("US") && value.size() >= 2) {
        record.intValue = unsignedOf(value.first(2), bigEndian);
    } else if (vr == vrCodeOf("UL") && value.size() >= 4) {
        record.intValue = unsignedOf(value.first(4), bigEndian);
    } else if (vr == vrCodeOf("FL") && value.size() >= 4) {
        record.floatValue = std::bit_cast<float>(unsignedOf(value.first(4), bigEndian));
    } else if (vr == vrCodeOf("FD") && value.size() >= 8) {
        record.doubleValue = std::bit_cast<double>(unsignedOf<std::uint64_t>(value.first(8), bigEndian));
    }
    record.stringValue.emplace(reinterpret_cast<const char*>(value.data()), value.size());
    if (vr == vrCodeOf("IS")) {
        record.intValue =
            ValueText::integer(ValueText::trimmed(*record.stringValue), std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
    }
}

// Items of a sequence (PS3.5 section 7.5): of defined or undefined length, the sequence
// closed by its length or by a sequence delimitation item.
void DICOMFileReader::walkItems(TagInfo& sequence, std::uint32_t end, bool elementBigEndian) {
    const bool definedLength = sequence.valueLength != undefinedLength;
    const std::int64_t sequenceEnd = sequence.valuePosition + sequence.valueLength;
    std::int64_t itemNumber = 0;
    bool delimited = false;
    while (!cut_) {
        if (ptrpos >= static_cast<std::int64_t>(end) || (definedLength && ptrpos >= sequenceEnd)) {
            break;
        }
        const auto word = bytesAt(ptrpos, 4);
        if (!word) {
            break;
        }
        const auto tag = tagWordOf(*word, elementBigEndian);
        if (tag.is(itemGroup, sequenceDelimitationTag)) {
            if (bytesAt(ptrpos, 8)) {
                ptrpos += 8;
                delimited = true;
            }
            break;
        }
        if (!tag.is(itemGroup, itemTag)) {
            ptrpos += 4;
            continue;
        }
        const auto itemLength = wordAt(ptrpos + 4, elementBigEndian, 4);
        if (!itemLength) {
            break;
        }
        const std::int64_t content = ptrpos + 8;
        const bool definedItem = *itemLength != undefinedLength;
        if (definedItem && !bytesAt(content, *itemLength)) {
            break;
        }
        const std::int64_t itemEnd = definedItem ? content + *itemLength : end;

        if (nesting_ >= maxNesting) {
            // Recorded as an empty item; its bytes stay in the sequence's, which a rewrite copies.
            sequence.items.emplace_back();
            const bool enclosingImplicitVR = implicitVR;
            implicitVR = implicitVR || sequence.vr == vrCodeOf("UN");
            const auto after = definedItem ? std::optional(itemEnd) : skipItemContent(content, end, elementBigEndian);
            implicitVR = enclosingImplicitVR;
            if (!after) {
                break;
            }
            ptrpos = *after;
            ++itemNumber;
            continue;
        }
        sequence.items.emplace_back();
        TagInfo* const enclosing = currentTag;
        currentTag = &sequence;
        ptrpos = content;
        if (content < itemEnd) {
            const bool enclosingImplicitVR = implicitVR;
            // The content of a UN sequence is implicit VR little endian (PS3.5 section 6.2.2).
            implicitVR = implicitVR || sequence.vr == vrCodeOf("UN");
            ++nesting_;
            readTags(static_cast<std::uint32_t>(itemEnd), content, itemNumber);
            --nesting_;
            implicitVR = enclosingImplicitVR;
        }
        currentTag = enclosing;
        ++itemNumber;
    }
    // The data set, or the item around it, ended inside the sequence: what follows it is lost.
    if (!definedLength && !delimited && !cut_) {
        damaged("it is damaged: a sequence is never closed");
    }
    if (!definedLength) {
        sequence.totalLength = static_cast<std::uint32_t>(ptrpos - sequence.tagPosition);
        sequence.valueLength = static_cast<std::uint32_t>(ptrpos - sequence.valuePosition);
    }
}

// Encapsulated pixel data (PS3.5 section A.4): a basic offset table item, fragment items, and
// a sequence delimitation item. The record describes the last fragment; the file record keeps
// every item so that each frame can be found.
bool DICOMFileReader::walkFragments(TagInfo& pixelData, std::uint32_t end, bool elementBigEndian) {
    std::vector<PixelFragment> fragments;
    bool firstItemAtStart = false;
    std::int64_t fragmentStart = pixelData.valuePosition;
    std::int64_t q = pixelData.valuePosition;
    auto word = bytesAt(q, 4);
    if (!word) {
        return false;
    }
    bool delimited = false;
    while (true) {
        std::int64_t next = q + 4;
        if (tagWordOf(*word, elementBigEndian).is(itemGroup, itemTag)) {
            const auto length = wordAt(q + 4, elementBigEndian, 4);
            if (!length) {
                return false;
            }
            fragmentStart = q + 8;
            next = fragmentStart;
            if (*length != undefinedLength) {
                if (!bytesAt(fragmentStart, *length)) {
                    return false;
                }
                firstItemAtStart = firstItemAtStart || q == pixelData.valuePosition;
                fragments.push_back({fragmentStart, *length});
                next = fragmentStart + *length;
            }
        }
        q = next;
        word = bytesAt(q, 4);
        if (!word) {
            return false;
        }
        if (tagWordOf(*word, elementBigEndian).is(itemGroup, sequenceDelimitationTag)) {
            if (!bytesAt(q, 8)) {
                return false;
            }
            delimited = true;
            break;
        }
        if (q + 8 >= static_cast<std::int64_t>(end)) {
            // The fragments run to the end without their delimitation item: a copy cut between
            // two fragments.
            damaged("it is cut short");
            break;
        }
    }
    pixelData.valuePosition = fragmentStart;
    pixelData.valueLength = static_cast<std::uint32_t>(q - fragmentStart);
    pixelData.totalLength = static_cast<std::uint32_t>((delimited ? q + 8 : q + 4) - pixelData.tagPosition);
    currentFile->pixelSize = pixelData.valueLength;
    ptrpos = std::min<std::int64_t>(q + 8, static_cast<std::int64_t>(rawData().size()));
    if (currentTag == nullptr) {
        if (firstItemAtStart) {
            currentFile->basicOffsetTable = fragments.front();
            fragments.erase(fragments.begin());
        }
        currentFile->pixelFragments = std::move(fragments);
    }
    return true;
}

// Steps over the content of an item of undefined length and everything nested in it, without
// recording it, the way walkItems and readTags read it: a loop over its own stack of open items
// and sequences, so that no depth costs the thread's stack. The position after the item's
// delimitation item, or nothing when the data ends first.
std::optional<std::int64_t> DICOMFileReader::skipItemContent(std::int64_t position, std::uint32_t end,
                                                             bool elementBigEndian) {
    struct Open {
        bool sequence;
        bool implicitVR;
    };
    const bool enclosingImplicitVR = implicitVR;
    std::vector<Open> open{{false, implicitVR}};
    std::int64_t p = position;
    while (!open.empty() && !cut_) {
        const Open level = open.back();
        implicitVR = level.implicitVR;
        if (level.sequence) {
            if (p >= static_cast<std::int64_t>(end)) {
                break;
            }
            const auto word = bytesAt(p, 4);
            if (!word) {
                break;
            }
            const auto tag = tagWordOf(*word, elementBigEndian);
            const bool delimiter = tag.is(itemGroup, sequenceDelimitationTag);
            if (!delimiter && !tag.is(itemGroup, itemTag)) {
                p += 4;
                continue;
            }
            const auto length = wordAt(p + 4, elementBigEndian, 4);
            if (!length) {
                break;
            }
            if (delimiter) {
                open.pop_back();
                p += 8;
            } else if (*length == undefinedLength) {
                open.push_back({false, level.implicitVR});
                p += 8;
            } else if (bytesAt(p + 8, *length)) {
                p += 8 + *length;
            }
            continue;
        }
        if (p + 8 > static_cast<std::int64_t>(end)) {
            break;
        }
        const auto word = bytesAt(p, 4);
        if (word && tagWordOf(*word, elementBigEndian).is(itemGroup, itemDelimitationTag)) {
            open.pop_back();
            p += 8;
            continue;
        }
        const auto header = readHeader(p, elementBigEndian);
        if (!header) {
            break;
        }
        if (isLongLengthVR(header->vr) && header->valueLength == undefinedLength) {
            // A sequence, or encapsulated pixel data, whose items run to its delimitation item; the
            // content of a UN sequence is implicit VR little endian (PS3.5 section 6.2.2).
            open.push_back({true, level.implicitVR || header->vr == vrCodeOf("UN")});
            p = header->valuePosition;
        } else if (bytesAt(header->valuePosition, header->valueLength)) {
            p = header->valuePosition + header->valueLength;
        }
    }
    implicitVR = enclosingImplicitVR;
    if (!open.empty()) {
        if (!cut_) {
            damaged("it is damaged: a sequence is never closed");
        }
        return std::nullopt;
    }
    return p;
}

bool DICOMFileReader::loadFile(const std::filesystem::path& url) {
    releaseData();
    readFailure_.reset();
    SourceFile file(url, readChunk_);
    // The first bytes decide whether the file is DICOM, so a large file that is not (a video, a
    // disc image) is never read whole.
    std::array<std::uint8_t, preambleAndMarker> head{};
    const auto headSize = static_cast<std::size_t>(std::min<std::uintmax_t>(file.size(), head.size()));
    const std::span<std::uint8_t> headBytes = std::span(head).first(headSize);
    if (!file.readExactly(headBytes)) {
        readFailure_ = file.failure();
        return false;
    }
    if (headKindOf(headBytes) == HeadKind::notDICOM) {
        return false;
    }
    const std::uintmax_t size = file.size();
    if (size > largestReadableFile) {
        readFailure_ = "it is too large to read (4 GiB or more)";
        return false;
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    try {
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        systemLog("file too large to read: " + url.string());
        readFailure_ = "there was not enough memory to read it";
        return false;
    }
    std::copy(headBytes.begin(), headBytes.end(), bytes.get());
    // A file that shrank while it was read is not taken.
    if (!file.readExactly(std::span(bytes.get() + headSize, static_cast<std::size_t>(size) - headSize))) {
        readFailure_ = file.failure();
        return false;
    }
    classData = std::move(bytes);
    classDataSize = static_cast<std::size_t>(size);
    startFile();
    return true;
}

std::int64_t DICOMFileReader::readFile(const std::filesystem::path& url) {
    if (!loadFile(url)) {
        return 0;
    }
    if (!isDICOM) {
        releaseData();
        return 0;
    }
    currentFile->url = url;
    const std::uint64_t fileBytes = rawData().size();
    readTags(static_cast<std::uint32_t>(fileBytes), noHead ? 0 : preambleAndMarker, 0);
    currentFile->scanned = SourceFingerprint::of(rawData(), currentFile->findTag(tagNumber(0x7FE0, 0x0010)));
    releaseData();
    // A DICOM file that cannot be read to its end is named like a failed read, never filed: its
    // copy would lose what the parse could not reach.
    if (damage_) {
        readFailure_ = damage_;
        return 0;
    }

    PatientFiler filer(*tree_, observer_);
    return filer.file(currentFile, transferSyntax, fileBytes);
}
