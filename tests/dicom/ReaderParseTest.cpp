/*
 * Builds small DICOM files in memory, parses them, and checks what the reader records: positions,
 * lengths, decoded values, nested items, and the reason it gives for damage. The usual path is to
 * write elements with DicomBuilder, noting offset() where a position matters, pass the bytes to
 * parsed, and look records up with recordOf or by index in tagList. Expected positions are derived
 * from the noted offsets, so they do not depend on how long the part before them is. A builder
 * started with fileMeta contributes one record of its own, the transfer syntax (0002,0010), which
 * comes first and is included in the expected record counts.
 */
#include "support/DicomBuilder.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Length = DicomBuilder::Length;

constexpr std::uint16_t SQ = vrCodeOf("SQ");

// Parses bytes the way a scan does: the data set from 132 after the marker, from 0 without.
DICOMFileReader parsed(const std::vector<std::uint8_t>& bytes) {
    // loadData has to come first, because it sets isDICOM and noHead, and these decide whether and
    // from where the tags are read. Bytes it does not accept come back in a reader on which
    // readTags was never called.
    DICOMFileReader reader;
    reader.loadData(bytes);
    if (reader.isDICOM) {
        reader.readTags(static_cast<std::uint32_t>(bytes.size()), reader.noHead ? 0 : 132, 0);
    }
    return reader;
}

// The reference points into the reader's own records, so the reader must outlive it; callers keep
// the result of parsed in a local variable for that reason.
const TagInfo& recordOf(const DICOMFileReader& reader, std::uint16_t group, std::uint16_t element) {
    const TagInfo* record = reader.currentFile->findTag(tagNumber(group, element));
    if (record == nullptr) {
        // Throwing makes a missing record fail the one test that asked for it, where dereferencing
        // null could end the whole test run.
        throw std::runtime_error("no record");
    }
    return *record;
}

// Keeps the order and any duplicates of the list, and does not descend into items, so comparing
// the result also proves that nested elements did not end up in the outer list.
std::vector<std::uint32_t> tagsOf(const std::vector<TagInfo>& records) {
    std::vector<std::uint32_t> tags;
    for (const auto& record : records) {
        tags.push_back(tagNumber(record.tagGroup, record.tagItem));
    }
    return tags;
}

// The first four are byte offsets and the last two are byte counts. valueLength covers the value
// alone, totalLength the header as well: a 2-byte US value behind an 8-byte header gives 2 and 10.
struct Positions {
    std::int64_t tag, vr, length, value;
    std::uint32_t valueLength, totalLength;
};

Positions positionsOf(const TagInfo& record) {
    // The initialiser is positional, so its order must match the declaration order of the fields;
    // two swapped offsets would still compile.
    return {record.tagPosition,   record.vrPosition,  record.lengthPosition,
            record.valuePosition, record.valueLength, record.totalLength};
}

// Compares field by field, so a failure names the position that is off, and the remaining fields
// are still checked.
void expectPositions(const TagInfo& record, Positions expected) {
    const auto actual = positionsOf(record);
    EXPECT_EQ(actual.tag, expected.tag);
    EXPECT_EQ(actual.vr, expected.vr);
    EXPECT_EQ(actual.length, expected.length);
    EXPECT_EQ(actual.value, expected.value);
    EXPECT_EQ(actual.valueLength, expected.valueLength);
    EXPECT_EQ(actual.totalLength, expected.totalLength);
}

std::vector<std::uint8_t> zeros(std::size_t count) {
    // Parentheses select the constructor that takes a count and a value; braces would mean a list
    // holding those two numbers.
    return std::vector<std::uint8_t>(count, 0);
}

}  // namespace

// Checks only what loadData decides, before any tag is read. With the marker, reading starts at
// 132, which is the 128-byte preamble plus the four letters DICM. Without it, the first tag must
// be one the reader knows: (0008,0005) is accepted and taken as implicit VR, (0009,0005) is
// refused. Three bytes are too few for a 4-byte tag, and they are refused just like empty input.
TEST(ReaderLoadData, AcceptsTheMarkerOrAKnownFirstTag) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool isDICOM, noHead, implicitVR;
        std::int64_t ptrpos;
    };
    const std::vector<Case> cases = {
        {"marker", DicomBuilder().preamble().bytes(), true, false, false, 132},
        {"known first tag", DicomBuilder().implicitLE().element(0x0008, 0x0005, "CS", "ISO_IR 100").bytes(), true, true,
         true, 0},
        {"unknown first tag", DicomBuilder().implicitLE().element(0x0009, 0x0005, "CS", "AB").bytes(), false, false,
         false, 0},
        {"three bytes", {0x08, 0x00, 0x05}, false, false, false, 0},
        {"empty", {}, false, false, false, 0},
    };
    for (const auto& c : cases) {
        DICOMFileReader reader;
        reader.loadData(c.bytes);
        EXPECT_EQ(reader.isDICOM, c.isDICOM) << c.what;
        EXPECT_EQ(reader.noHead, c.noHead) << c.what;
        EXPECT_EQ(reader.implicitVR, c.implicitVR) << c.what;
        EXPECT_EQ(reader.ptrpos, c.ptrpos) << c.what;
    }
}

// In explicit VR the header has two forms. The short one is tag 4, VR 2, length 2, so the value
// starts at +8; the long one has two reserved bytes after the VR and a 4-byte length, so the value
// starts at +12. Taking one VR for the wrong form would shift the elements after it.
TEST(ReaderPositions, FollowTheHeaderFormOfEachEncoding) {
    // The count is needed because the literal holds a NUL: 19 characters plus one NUL give the
    // even length 20, and without the count the string would stop before the NUL.
    const std::string explicitLE("1.2.840.10008.1.2.1\0", 20);
    DicomBuilder file;
    file.fileMeta(explicitLE);
    const auto us = file.offset();
    file.us(0x0028, 0x0010, 512);
    const auto ob = file.offset();
    file.element(0x0029, 0x1010, "OB", zeros(6));
    const auto uc = file.offset();
    file.element(0x0018, 0x9361, "UC", "LONG TEXT ");
    const auto ur = file.offset();
    file.element(0x0008, 0x0120, "UR", "http://x/");
    const auto ol = file.offset();
    file.element(0x0066, 0x0040, "OL", zeros(8));
    const auto lo = file.offset();
    file.element(0x0008, 0x0070, "LO", "MAKER ");
    const auto reader = parsed(file.bytes());

    // Seven records are the transfer syntax and the six elements added above, so none was skipped
    // or split.
    ASSERT_EQ(reader.currentFile->tagList.size(), 7u);
    expectPositions(recordOf(reader, 0x0028, 0x0010), {us, us + 4, us + 6, us + 8, 2, 10});
    // Long form: the length word is at +8, behind the two reserved bytes, and 12 + 6 gives the
    // total of 18.
    expectPositions(recordOf(reader, 0x0029, 0x1010), {ob, ob + 4, ob + 8, ob + 12, 6, 18});
    expectPositions(recordOf(reader, 0x0018, 0x9361), {uc, uc + 4, uc + 8, uc + 12, 10, 22});
    // The text has 9 bytes and is recorded at that odd length, so the total is 12 + 9 = 21 and the
    // next element starts at an odd distance.
    expectPositions(recordOf(reader, 0x0008, 0x0120), {ur, ur + 4, ur + 8, ur + 12, 9, 21});
    expectPositions(recordOf(reader, 0x0066, 0x0040), {ol, ol + 4, ol + 8, ol + 12, 8, 20});
    expectPositions(recordOf(reader, 0x0008, 0x0070), {lo, lo + 4, lo + 6, lo + 8, 6, 14});
    // Text is kept as it stands in the file, with its padding space, while OB bytes get no text at
    // all.
    EXPECT_EQ(recordOf(reader, 0x0008, 0x0070).stringValue, "MAKER ");
    EXPECT_EQ(recordOf(reader, 0x0029, 0x1010).stringValue, std::nullopt);

    DicomBuilder implicitFile;
    implicitFile.fileMeta(std::string("1.2.840.10008.1.2\0", 18));
    const auto rows = implicitFile.offset();
    implicitFile.us(0x0028, 0x0010, 512);
    const auto implicitReader = parsed(implicitFile.bytes());
    const auto& record = recordOf(implicitReader, 0x0028, 0x0010);
    // An implicit header has no VR field: the 4-byte length follows the tag directly. The VR
    // position therefore equals the length position, both at +4, and the value starts at +8.
    expectPositions(record, {rows, rows + 4, rows + 4, rows + 8, 2, 10});
    EXPECT_EQ(record.vr, vrCodeOf("US")) << "taken from the dictionary";
    EXPECT_EQ(record.intValue, 512);
    for (const auto& element : implicitReader.currentFile->tagList) {
        EXPECT_EQ(element.nested, false);
    }
}

// The value 0x0200 reads as 2 when its bytes are swapped, so the US element exposes a wrong byte
// order, while the CS element after it exposes a wrong header form.
TEST(ReaderTransferSyntax, SetsTheEncodingOfTheElementsAfterGroup0002) {
    struct Case {
        std::string syntax;
        bool implicitVR, bigEndian;
    };
    // The first three identifiers have an odd number of characters and carry a NUL to make them
    // even; the last has 22 and needs none.
    const std::vector<Case> cases = {
        {std::string("1.2.840.10008.1.2\0", 18), true, false},
        {std::string("1.2.840.10008.1.2.1\0", 20), false, false},
        {std::string("1.2.840.10008.1.2.2\0", 20), false, true},
        {"1.2.840.10008.1.2.4.70", false, false},
    };
    for (const auto& c : cases) {
        DicomBuilder file;
        file.fileMeta(c.syntax).us(0x0028, 0x0010, 0x0200).element(0x0008, 0x0060, "CS", "MR");
        const auto reader = parsed(file.bytes());
        EXPECT_EQ(reader.implicitVR, c.implicitVR) << c.syntax;
        EXPECT_EQ(reader.bigEndian, c.bigEndian) << c.syntax;
        ASSERT_EQ(reader.currentFile->tagList.size(), 3u) << c.syntax;
        EXPECT_EQ(recordOf(reader, 0x0028, 0x0010).intValue, 0x0200) << c.syntax;
        EXPECT_EQ(recordOf(reader, 0x0008, 0x0060).stringValue, "MR") << c.syntax;
        // The NUL belongs to the expected text, so the reader has to recognise the syntax despite
        // the padding and still record the value unaltered.
        EXPECT_EQ(recordOf(reader, 0x0002, 0x0010).stringValue, c.syntax);
    }
}

// A second (0002,0010) naming big endian must not switch the encoding. If it did, the
// little-endian bytes 00 02 of the US value would be read as 2 and not as 0x0200.
TEST(ReaderTransferSyntax, TheFirstSyntaxOfTheDataSetDecidesForTheWholeFile) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1")
        .element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.2")
        .us(0x0028, 0x0010, 0x0200);
    const auto reader = parsed(file.bytes());
    EXPECT_FALSE(reader.bigEndian);
    // A default-constructed TransferSyntax equals what explicit little endian gives, so this shows
    // that the second syntax left no trace.
    EXPECT_EQ(reader.transferSyntax, TransferSyntax());
    EXPECT_EQ(recordOf(reader, 0x0028, 0x0010).intValue, 0x0200);
}

TEST(ReaderTransferSyntax, HeaderlessFileIsImplicitLittleEndianFromOffsetZero) {
    const auto bytes = DicomBuilder()
                           .implicitLE()
                           .element(0x0008, 0x0005, "CS", "ISO_IR 100")
                           .element(0x0010, 0x0010, "PN", "DOE^JOHN")
                           .bytes();
    const auto reader = parsed(bytes);
    ASSERT_EQ(reader.currentFile->tagList.size(), 2u);
    // Positions count from the very first byte, as there is no preamble: the 8-byte implicit
    // header is followed by the 10 characters of ISO_IR 100, which gives a total of 18.
    expectPositions(reader.currentFile->tagList[0], {0, 4, 4, 8, 10, 18});
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0010).stringValue, "DOE^JOHN");
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0010).vr, vrCodeOf("PN"));
}

// The text and the number are separate optionals. A value that cannot be decoded as a number keeps
// its text and leaves intValue unset, so a caller can tell that apart from a real 0.
TEST(ReaderValues, DecodeByVR) {
    struct Case {
        const char* what;
        std::string vr;
        std::vector<std::uint8_t> value;
        std::optional<std::string> text;
        std::optional<std::int64_t> intValue;
    };
    // Binary values are little endian here: 00 02 is 0x0200 = 512, and 01 00 01 00 is 65536 + 1 =
    // 65537. For IS, spaces around the digits and a leading sign are accepted, but a decimal
    // point, a second value after a backslash, or a number above 2147483647 leaves intValue unset.
    const std::vector<Case> cases = {
        {"US of length 0", "US", {}, "", std::nullopt},
        {"US 00 02", "US", {0x00, 0x02}, std::string("\0\2", 2), 512},
        {"US too short", "US", {0x05}, std::string("\5", 1), std::nullopt},
        {"UL", "UL", {0x01, 0x00, 0x01, 0x00}, std::string("\1\0\1\0", 4), 65537},
        {"IS padded", "IS", {' ', '1', '2', ' '}, " 12 ", 12},
        {"IS negative", "IS", {'-', '3'}, "-3", -3},
        {"IS with a sign", "IS", {'+', '7'}, "+7", 7},
        {"IS decimal", "IS", {'1', '.', '5', ' '}, "1.5 ", std::nullopt},
        {"IS empty", "IS", {}, "", std::nullopt},
        {"IS beyond 32 bits", "IS", {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}, "9999999999", std::nullopt},
        {"IS two values", "IS", {'1', '\\', '2', ' '}, "1\\2 ", std::nullopt},
        {"Latin-1 text", "LO", {'M', 0xFC, 'L', 'L'}, "M\xFCLL", std::nullopt},
        {"unknown VR letters", "\0\0", {'A', 'B'}, "AB", std::nullopt},
    };
    for (const auto& c : cases) {
        DicomBuilder file;
        file.fileMeta("1.2.840.10008.1.2.1").explicitLE();
        file.element(0x0011, 0x0010, std::string_view(c.vr.data(), 2), c.value);
        file.element(0x0011, 0x0011, "LO", "END.");  // the last element must not end the data
        const auto reader = parsed(file.bytes());
        ASSERT_EQ(reader.currentFile->tagList.size(), 3u) << c.what;
        // Index 0 holds the transfer syntax, so the element under test is at 1.
        const auto& record = reader.currentFile->tagList[1];
        EXPECT_EQ(record.stringValue, c.text) << c.what;
        EXPECT_EQ(record.intValue, c.intValue) << c.what;
    }
}

// The bytes are given most significant first, as the big-endian syntax demands: 3F800000 is 1.0 as
// a 4-byte IEEE float, and 40 followed by seven zero bytes is 2.0 as an 8-byte one.
TEST(ReaderValues, FloatsFollowTheFileByteOrder) {
    const std::vector<std::uint8_t> one = {0x3F, 0x80, 0x00, 0x00};
    const std::vector<std::uint8_t> two = {0x40, 0x00, 0, 0, 0, 0, 0, 0};
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.2").element(0x0018, 0x9087, "FL", one).element(0x0018, 0x9089, "FD", two);
    const auto reader = parsed(file.bytes());
    EXPECT_EQ(recordOf(reader, 0x0018, 0x9087).floatValue, 1.0f);
    EXPECT_EQ(recordOf(reader, 0x0018, 0x9089).doubleValue, 2.0);
}

TEST(ReaderImplicit, ElementsTheDictionaryDoesNotHold) {
    DicomBuilder file;
    // Without a marker, the file is accepted only for its first tag, so a known one has to precede
    // the private elements.
    file.implicitLE().element(0x0008, 0x0005, "CS", "ISO_IR 100");
    file.element(0x0009, 0x0010, "OB", "ABCD");
    // Implicit VR writes no VR, so the reader has only the tag and the length to go by. An unknown
    // tag with a defined length is recorded as OB, and one with undefined length as SQ, with its
    // items read.
    file.beginSequence(0x0009, 0x1001).beginItem().element(0x0010, 0x0010, "PN", "IN^ITEM").endItem().endSequence();
    const auto tail = file.offset();
    file.element(0x0010, 0x0020, "LO", "ID");
    // 70000 is more than a 16-bit length can hold (65535), so the reader has to use all four bytes
    // of the implicit length field.
    const std::vector<std::uint8_t> big(70000, 'x');
    file.element(0x0010, 0x4000, "LT", big);
    const auto reader = parsed(file.bytes());

    const auto& privateElement = recordOf(reader, 0x0009, 0x0010);
    EXPECT_EQ(privateElement.vr, vrCodeOf("OB"));
    EXPECT_EQ(privateElement.stringValue, std::nullopt);
    const auto& privateSequence = recordOf(reader, 0x0009, 0x1001);
    EXPECT_EQ(privateSequence.vr, SQ);
    ASSERT_EQ(privateSequence.items.size(), 1u);
    EXPECT_EQ(privateSequence.items[0].at(0).stringValue, "IN^ITEM");
    EXPECT_EQ(privateSequence.items[0].at(0).nested, true);
    // The total length of a sequence includes its closing delimiter; if it fell short, the next
    // element would not begin where the sequence ends.
    EXPECT_EQ(privateSequence.tagPosition + privateSequence.totalLength, tail);
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0020).tagPosition, tail);
    EXPECT_EQ(recordOf(reader, 0x0010, 0x4000).valueLength, 70000u);
    EXPECT_EQ(recordOf(reader, 0x0010, 0x4000).stringValue->size(), 70000u);
}

// An undefined length gives no size in advance, so the reader has to find the end by walking the
// items up to the delimiters. It then records the measured size and not the marker value found in
// the length field.
TEST(ReaderSequences, UndefinedLengthItemsAndDelimiters) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    const auto sequenceAt = file.offset();
    file.beginSequence(0x0008, 0x1140);
    file.beginItem().element(0x0008, 0x1150, "UI", "1.2").element(0x0008, 0x1155, "UI", "3.4").endItem();
    file.beginItem().element(0x0008, 0x1150, "UI", "5.6").endItem();
    file.endSequence();
    const auto after = file.offset();
    file.element(0x0010, 0x0010, "PN", "DOE^JOHN");
    const auto reader = parsed(file.bytes());

    const auto& sequence = recordOf(reader, 0x0008, 0x1140);
    ASSERT_EQ(sequence.items.size(), 2u);
    EXPECT_EQ(tagsOf(sequence.items[0]), (std::vector{tagNumber(0x0008, 0x1150), tagNumber(0x0008, 0x1155)}));
    EXPECT_EQ(sequence.items[1].at(0).stringValue, "5.6");
    EXPECT_EQ(sequence.valuePosition, sequenceAt + 12);
    // The value runs from behind the 12-byte header to the end of the sequence delimiter, so it
    // counts the item headers and delimiters as well as the elements.
    EXPECT_EQ(sequence.valueLength, static_cast<std::uint32_t>(after - sequenceAt - 12));
    EXPECT_EQ(sequence.totalLength, static_cast<std::uint32_t>(after - sequenceAt));
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0010).tagPosition, after);
    EXPECT_EQ(sequence.items[0][1].tagPosition, sequence.items[0][0].tagPosition + sequence.items[0][0].totalLength)
        << "nested positions are absolute";
}

// Mixes both kinds of length: an undefined-length sequence sits inside an item of defined length,
// so the end of the inner one must be found by its delimiter without running past the end of the
// outer one.
TEST(ReaderSequences, DefinedLengthsEmptyItemsAndNesting) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.beginSequence(0x0008, 0x1110, Length::defined).endSequence();
    file.beginSequence(0x0008, 0x1111, Length::defined).beginItem(Length::defined).endItem().endSequence();
    file.beginSequence(0x0040, 0x0275, Length::defined).beginItem(Length::defined);
    file.beginSequence(0x0040, 0x0008).beginItem().element(0x0008, 0x0100, "SH", "CODE").endItem().endSequence();
    file.endItem().endSequence();
    file.element(0x0010, 0x0010, "PN", "AFTER");
    const auto reader = parsed(file.bytes());

    EXPECT_EQ(tagsOf(reader.currentFile->tagList),
              (std::vector{tagNumber(0x0002, 0x0010), tagNumber(0x0008, 0x1110), tagNumber(0x0008, 0x1111),
                           tagNumber(0x0040, 0x0275), tagNumber(0x0010, 0x0010)}));
    // A sequence without items and a sequence with one empty item are different results: the first
    // has an empty list, the second a list holding one empty item.
    EXPECT_TRUE(recordOf(reader, 0x0008, 0x1110).items.empty());
    ASSERT_EQ(recordOf(reader, 0x0008, 0x1111).items.size(), 1u);
    EXPECT_TRUE(recordOf(reader, 0x0008, 0x1111).items[0].empty());
    // The code element is two sequences down, (0040,0275) and then (0040,0008), so a search of the
    // first item level alone would miss it.
    const auto* code = recordOf(reader, 0x0040, 0x0275).findNestedTag(tagNumber(0x0008, 0x0100), -1);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->stringValue, "CODE");
}

TEST(ReaderSequences, ItemDelimiterWithNonZeroLengthEndsTheItemFourBytesOn) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.beginSequence(0x0008, 0x1140).beginItem().element(0x0008, 0x1150, "UI", "1.2");
    file.tag(0xFFFE, 0xE00D).u32(7);  // the walk resumes at the length word and steps over it
    // This delimiter must still be recognised. If the 7 above were obeyed as a length, the reader
    // would skip seven of these eight bytes and lose the end of the sequence.
    file.tag(0xFFFE, 0xE0DD).u32(0);
    file.element(0x0010, 0x0010, "PN", "AFTER");
    const auto reader = parsed(file.bytes());
    ASSERT_EQ(recordOf(reader, 0x0008, 0x1140).items.size(), 1u);
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0010).stringValue, "AFTER");
}

// The outer file is explicit VR, but the content of a UN sequence is implicit, so the reader has
// to switch for the item and switch back, or the elements that follow would be misread.
TEST(ReaderSequences, UnknownVRSequencesAreReadAsImplicit) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.beginSequence(0x0009, 0x1010, Length::undefined, "UN");
    // The builder switches only around the inner element, because item headers and delimiters have
    // no VR and look the same in both forms.
    file.beginItem().implicitLE().element(0x0010, 0x0020, "LO", "INNER").explicitLE().endItem();
    file.endSequence();
    file.element(0x0009, 0x1011, "UN", "\x10\x00\x20\x00\x02\x00\x00\x00AB");
    file.element(0x0010, 0x0010, "PN", "AFTER");
    const auto reader = parsed(file.bytes());

    const auto& undefinedUN = recordOf(reader, 0x0009, 0x1010);
    ASSERT_EQ(undefinedUN.items.size(), 1u);
    ASSERT_EQ(undefinedUN.items[0].size(), 1u);
    EXPECT_EQ(undefinedUN.items[0][0].stringValue, "INNER");
    EXPECT_EQ(undefinedUN.items[0][0].vr, vrCodeOf("LO"));
    // Only the UN element of undefined length is opened as a sequence; one with a defined length
    // gets no items.
    EXPECT_TRUE(recordOf(reader, 0x0009, 0x1011).items.empty());
    EXPECT_FALSE(reader.implicitVR) << "put back after the item";
    EXPECT_EQ(recordOf(reader, 0x0010, 0x0010).stringValue, "AFTER");
}

TEST(ReaderPixelData, EncapsulatedFragmentsAreAllKept) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.4.70");
    const auto pixelAt = file.offset();
    file.encapsulatedPixelData({}, {std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(60, 2)});
    const auto after = file.offset();
    // An element behind the pixels shows that the reader resumes exactly after the last fragment's
    // delimiter.
    file.element(0xFFFC, 0xFFFC, "OB", zeros(4));
    const auto reader = parsed(file.bytes());

    const auto& pixels = recordOf(reader, 0x7FE0, 0x0010);
    // 12 bytes of element header, 8 of the item header of the empty offset table, and 8 of the
    // first fragment's own item header put its data at +28.
    const std::int64_t firstFragment = pixelAt + 12 + 8 + 8;
    const std::int64_t secondFragment = firstFragment + 100 + 8;
    // The pixel record itself describes the last fragment only, as does pixelSize; the full list
    // is in pixelFragments. totalLength still spans the whole element.
    EXPECT_EQ(pixels.valuePosition, secondFragment);
    EXPECT_EQ(pixels.valueLength, 60u);
    EXPECT_EQ(pixels.totalLength, static_cast<std::uint32_t>(after - pixelAt));
    EXPECT_EQ(reader.currentFile->pixelSize, 60u);
    EXPECT_EQ(recordOf(reader, 0xFFFC, 0xFFFC).tagPosition, after);
    // The table has an entry even when empty: its data would start at +20, behind the element
    // header and its item header, and its length is 0.
    EXPECT_EQ(reader.currentFile->basicOffsetTable, (PixelFragment{pixelAt + 20, 0}));
    EXPECT_EQ(reader.currentFile->pixelFragments,
              (std::vector<PixelFragment>{{firstFragment, 100}, {secondFragment, 60}}));
}

TEST(ReaderPixelData, EncapsulatedWithAnOffsetTableAndManyFrames) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.4.70");
    const auto pixelAt = file.offset();
    // Offsets count from the first fragment's item header, so each frame of 10 bytes moves the
    // next one by 18, its 8-byte item header included. Three 4-byte entries make the table 12
    // bytes long.
    file.encapsulatedPixelData({0, 18, 36}, {zeros(10), zeros(10), zeros(10)});
    const auto reader = parsed(file.bytes());
    const auto& fragments = reader.currentFile->pixelFragments;
    ASSERT_EQ(fragments.size(), 3u);
    EXPECT_EQ(reader.currentFile->basicOffsetTable, (PixelFragment{pixelAt + 20, 12}));
    EXPECT_EQ(fragments[0].offset, pixelAt + 20 + 12 + 8);
    EXPECT_EQ(fragments[2].offset - fragments[0].offset, 36);
}

TEST(ReaderPixelData, DefinedLengthGivesTheLengthAsText) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.element(0x7FE0, 0x0010, "OW", zeros(524288));
    file.element(0xFFFC, 0xFFFC, "OB", zeros(2));
    const auto reader = parsed(file.bytes());
    const auto& pixels = recordOf(reader, 0x7FE0, 0x0010);
    // For pixels of defined length the text is the byte count, not the content, and no number is
    // set alongside it.
    EXPECT_EQ(pixels.stringValue, "524288");
    EXPECT_EQ(pixels.intValue, std::nullopt);
    EXPECT_EQ(reader.currentFile->tagList.size(), 3u);
}

// A zero-length element may end a data set exactly at its end: at the top level, in a defined-
// length item, and in every encoding.
TEST(ReaderBounds, AZeroLengthElementEndingADataSetIsRecorded) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the trailing NUL in the view; a plain literal turned into a view would
    // end before it.
    for (const auto syntax : {"1.2.840.10008.1.2.1\0"sv, "1.2.840.10008.1.2\0"sv, "1.2.840.10008.1.2.2\0"sv}) {
        DicomBuilder file;
        file.fileMeta(syntax);
        file.beginSequence(0x0008, 0x1140, Length::defined)
            .beginItem(Length::defined)
            .element(0x0008, 0x1150, "UI", "1.2")
            .element(0x0008, 0x1160, "IS", "")
            .endItem()
            .endSequence();
        file.element(0x0010, 0x0010, "PN", "DOE^JOHN");
        // This element ends on the last byte of the file, so its value position equals the end of
        // the data. A bounds check demanding at least one byte there would drop it, and
        // (0008,1160) above tests the same at the end of an item.
        file.element(0x0010, 0x0020, "LO", "");
        const auto reader = parsed(file.bytes());
        EXPECT_EQ(tagsOf(reader.currentFile->tagList),
                  (std::vector{tagNumber(0x0002, 0x0010), tagNumber(0x0008, 0x1140), tagNumber(0x0010, 0x0010),
                               tagNumber(0x0010, 0x0020)}))
            << syntax;
        const auto& sequence = recordOf(reader, 0x0008, 0x1140);
        ASSERT_EQ(sequence.items.size(), 1u) << syntax;
        EXPECT_EQ(tagsOf(sequence.items[0]), (std::vector{tagNumber(0x0008, 0x1150), tagNumber(0x0008, 0x1160)}))
            << syntax;
        EXPECT_EQ(recordOf(reader, 0x0010, 0x0020).stringValue, "") << syntax;
    }
}

TEST(ReaderBounds, BytesTooFewForAHeaderAfterTheLastElementEndTheParseQuietly) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.element(0x0010, 0x0010, "PN", "DOE^JOHN");
    // Seven bytes hold the tag, the VR and half of the 2-byte length, one short of the 8-byte
    // header.
    file.raw(std::string_view("\x10\x00\x20\x00LO\x00", 7));
    const auto reader = parsed(file.bytes());
    EXPECT_EQ(tagsOf(reader.currentFile->tagList), (std::vector{tagNumber(0x0002, 0x0010), tagNumber(0x0010, 0x0010)}));
}

// Recursion that followed each level would exhaust the stack. The reader must stop descending at
// some depth, keep what it has recorded, and report that the nesting is never closed.
TEST(ReaderBounds, DeeplyNestedSequencesEndTheParseInsteadOfTheStack) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1").element(0x0008, 0x0060, "CS", "CT");
    constexpr int levels = 100000;
    for (int level = 0; level < levels; ++level) {
        file.beginSequence(0x0040, 0x0008).beginItem();
    }
    const auto reader = parsed(file.bytes());
    ASSERT_EQ(reader.currentFile->tagList.size(), 3u);
    int depth = 0;
    // Follows the first element of the first item down until a level holds nothing, which counts
    // how deep the records go.
    for (const TagInfo* sequence = &reader.currentFile->tagList[2];
         !sequence->items.empty() && !sequence->items[0].empty(); sequence = &sequence->items[0][0]) {
        ++depth;
    }
    EXPECT_GE(depth, 50) << "real nesting depths are kept";
    EXPECT_LT(depth, levels);
    EXPECT_EQ(reader.damage(), "it is damaged: a sequence is never closed");
}

// Items nested deeper than the reader records are stepped over, in every encoding and inside a
// UN sequence (whose content is implicit VR), so the sequence keeps its whole length and the
// elements after it are read.
TEST(ReaderBounds, SequencesNestedPastTheRecordedDepthAreSteppedOverWhole) {
    // Far above the depth the reader records, yet properly closed at each level, so here the
    // nesting must not count as damage.
    constexpr int levels = 3000;
    struct Case {
        const char* what;
        std::function<DicomBuilder&(DicomBuilder&)> start;
        const char* outerVR;
    };
    const std::vector<Case> cases = {
        {"explicit little endian", [](DicomBuilder& b) -> DicomBuilder& { return b.fileMeta("1.2.840.10008.1.2.1"); },
         "SQ"},
        {"implicit little endian", [](DicomBuilder& b) -> DicomBuilder& { return b.implicitLE(); }, "SQ"},
        {"explicit big endian", [](DicomBuilder& b) -> DicomBuilder& { return b.fileMeta("1.2.840.10008.1.2.2"); },
         "SQ"},
        {"UN sequence", [](DicomBuilder& b) -> DicomBuilder& { return b.fileMeta("1.2.840.10008.1.2.1"); }, "UN"},
    };
    for (const Case& c : cases) {
        DicomBuilder file;
        c.start(file).element(0x0008, 0x0060, "CS", "CT");
        const bool un = std::string_view(c.outerVR) == "UN";
        file.beginSequence(0x0040, 0xA730, Length::undefined, c.outerVR);
        if (un) {
            file.implicitLE();
        }
        for (int level = 0; level < levels; ++level) {
            file.beginItem().element(0x0040, 0xA040, "CS", "TEXT").beginSequence(0x0040, 0xA730);
        }
        // The innermost item has a defined length and a UT element, whose explicit header is the
        // long form, so stepping over it takes more than looking for delimiters and short headers.
        file.beginItem(Length::defined).element(0x0040, 0xA160, "UT", "deepest").endItem();
        for (int level = 0; level < levels; ++level) {
            file.endSequence().endItem();
        }
        file.endSequence();
        if (un) {
            file.explicitLE();
        }
        file.element(0x0010, 0x0010, "PN", "DOE^JOHN");
        const auto bytes = file.bytes();
        const auto reader = parsed(bytes);

        EXPECT_EQ(reader.damage(), std::nullopt) << c.what;
        const auto& records = reader.currentFile->tagList;
        ASSERT_GE(records.size(), 3u) << c.what;
        // Counted from the end, because the implicit case has no file meta and so holds one record
        // fewer, three in place of four.
        const TagInfo& sequence = records[records.size() - 2];
        const TagInfo& name = records.back();
        EXPECT_EQ(tagNumber(name.tagGroup, name.tagItem), tagNumber(0x0010, 0x0010)) << c.what;
        EXPECT_EQ(name.stringValue, "DOE^JOHN") << c.what;
        EXPECT_EQ(sequence.tagPosition + sequence.totalLength, name.tagPosition) << c.what;
    }
}

// A data set that cannot be read to its end says why, so the scan can name the file.
TEST(ReaderBounds, DataThatCannotBeReadToItsEndSaysWhy) {
    // Each call returns a fresh builder, since adding an element changes the builder and the cases
    // must not see each other's elements.
    const auto base = [] {
        DicomBuilder file;
        file.fileMeta("1.2.840.10008.1.2.1").element(0x0010, 0x0010, "PN", "DOE^JOHN");
        return file;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> damage;
    };
    const auto pixels = base().element(0x7FE0, 0x0010, "OW", zeros(64));
    const std::vector<Case> cases = {
        {"whole", pixels.bytes(), std::nullopt},
        {"cut in the pixels", pixels.bytesCutAt(pixels.bytes().size() - 10), "it is cut short"},
        // 10 bytes of the pixels' 12-byte header remain.
        {"cut in a header", pixels.bytesCutAt(pixels.bytes().size() - 66), "it is cut short"},
        {"length no file can hold",
         base().elementWithLength(0x7FE0, 0x0010, "OW", 0xFFFFFFF0, zeros(64)).bytes(),
         "it is damaged: an element claims more bytes than a file can hold"},
        {"undefined length that is no sequence",
         base().elementWithLength(0x0029, 0x1010, "OB", 0xFFFFFFFF, zeros(64)).bytes(),
         "it is damaged: an element other than a sequence has no length"},
        {"sequence never closed",
         base().beginSequence(0x0040, 0xA730).beginItem().element(0x0040, 0xA040, "CS", "TEXT").endItem().element(
             0x7FE0, 0x0010, "OW", zeros(64)).bytes(),
         "it is damaged: a sequence is never closed"},
        {"fragments never closed",
         [&base] {
             // Cutting the last 8 bytes removes just the delimiter that closes the fragments. The
             // data then ends early, so the reason is a cut file; the unclosed sequence above runs
             // on into other elements and is called damaged.
             auto file = base();
             file.encapsulatedPixelData({}, {zeros(20), zeros(10)});
             return file.bytesCutAt(file.bytes().size() - 8);
         }(),
         "it is cut short"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.bytes).damage(), c.damage) << c.what;
    }
}

// Every cut of a file keeps the elements that lie wholly before the cut and never reads past it.
TEST(ReaderBounds, CutFilesKeepWhatCameBefore) {
    DicomBuilder file;
    file.fileMeta("1.2.840.10008.1.2.1");
    file.element(0x0008, 0x0060, "CS", "CT");
    file.beginSequence(0x0008, 0x1140).beginItem().element(0x0008, 0x1150, "UI", "1.2").endItem().endSequence();
    file.beginSequence(0x0008, 0x1141, Length::defined)
        .beginItem(Length::defined)
        .element(0x0008, 0x1150, "UI", "3.4")
        .endItem()
        .endSequence();
    file.element(0x0010, 0x0010, "PN", "DOE^JOHN");
    file.element(0x0029, 0x1010, "OB", zeros(16));
    file.encapsulatedPixelData({}, {zeros(20), zeros(10)});
    const auto whole = file.bytes();
    const auto full = parsed(whole);
    const auto fullTags = tagsOf(full.currentFile->tagList);
    ASSERT_EQ(fullTags.size(), 7u);

    // Starts right behind the marker, so even the shortest cut is still taken as DICOM, and tries
    // each length up to one byte less than the whole.
    for (std::size_t cut = 132; cut < whole.size(); ++cut) {
        const auto reader = parsed(file.bytesCutAt(cut));
        const auto& records = reader.currentFile->tagList;
        ASSERT_LT(records.size(), fullTags.size() + 1) << "cut " << cut;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The records must match the full list from its start in the same order, so a cut can
            // shorten the list but never insert or reorder a record.
            EXPECT_EQ(tagNumber(records[i].tagGroup, records[i].tagItem), fullTags[i]) << cut;
            // No record may claim bytes beyond the cut, including one whose element was only
            // partly there.
            EXPECT_LE(records[i].tagPosition + records[i].totalLength, static_cast<std::int64_t>(cut))
                << "cut " << cut << " record " << i;
        }
        // An element of defined length is kept exactly when it lies wholly before the cut.
        for (std::size_t i = 0; i < fullTags.size(); ++i) {
            const auto& record = full.currentFile->tagList[i];
            // (0008,1140) is written with undefined length, so it is left out here, as are the
            // encapsulated pixels below.
            const bool definedLength = record.tagGroup != 0x0008 || record.tagItem != 0x1140;
            if (definedLength && record.tagPosition + record.totalLength <= static_cast<std::int64_t>(cut) &&
                record.tagGroup != 0x7FE0) {
                // Since the records match the start of the full list, having more than i of them
                // means that record i was kept.
                EXPECT_GT(records.size(), i) << "cut " << cut << " lost record " << i;
            }
        }
    }
}
