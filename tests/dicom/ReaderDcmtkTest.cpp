// Files written by DCMTK's tools, read by our reader and compared element by element with what
// dcmdump says of the same file.
#include "dicom/DICOMDict.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/VRCode.h"
#include "support/DcmdumpListing.h"
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Input for dump2dcm, chosen to exercise the reader's nesting and value lengths: an empty
// sequence, a sequence whose second item is empty, and one sequence inside another. Odd-length
// texts such as [12345] are padded when stored, and UC, UR and OL use the long 32-bit length form
// in explicit VR. The pixel data hold 16 words, matching 4 rows by 4 columns.
const char* const elementsDump = R"((0008,0005) CS [ISO_IR 100]
(0008,0008) CS [ORIGINAL\PRIMARY\AXIAL]
(0008,0016) UI =CTImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.2.1125.1.1]
(0008,0020) DA [20240102]
(0008,0060) CS [CT]
(0008,0070) LO [MAKER]
(0008,0119) UC [A LONG CODE VALUE THAT IS UNLIMITED]
(0008,0120) UR [http://example.org/codes/1]
(0008,1115) SQ (Sequence with explicit length #=0)
(fffe,e0dd) na (SequenceDelimitationItem)
(0008,1140) SQ (Sequence with explicit length #=2)
  (fffe,e000) na (Item with explicit length #=2)
    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]
    (0008,1155) UI [1.2.826.0.1.3680043.2.1125.1.2]
  (fffe,e00d) na (ItemDelimitationItem)
  (fffe,e000) na (Item with explicit length #=0)
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0010,0010) PN [DOE^JOHN]
(0010,0020) LO [12345]
(0010,0030) DA [19700101]
(0018,0050) DS [1.25]
(0018,9087) FD 1000
(0020,000d) UI [1.2.826.0.1.3680043.2.1125.1.3]
(0020,000e) UI [1.2.826.0.1.3680043.2.1125.1.4]
(0020,0013) IS [7]
(0020,1041) DS [-12.5]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 4
(0028,0011) US 4
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40\400]
(0028,1051) DS [400\1500]
(0040,0275) SQ (Sequence with explicit length #=1)
  (fffe,e000) na (Item with explicit length #=2)
    (0040,0008) SQ (Sequence with explicit length #=1)
      (fffe,e000) na (Item with explicit length #=3)
        (0008,0100) SH [CODE1]
        (0008,0102) SH [SCHEME]
        (0008,0104) LO [A MEANING]
      (fffe,e00d) na (ItemDelimitationItem)
    (fffe,e0dd) na (SequenceDelimitationItem)
    (0040,1001) SH [RP1]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0066,0040) OL 1\2\3
(7fe0,0010) OW 0001\0002\0003\0004\0005\0006\0007\0008\0009\000a\000b\000c\000d\000e\000f\0010
)";

// The "=pixels.raw" value tells dump2dcm to load the pixels from a file. DcmtkFiles swaps in the
// full path before writing this dump, so the name here must stay spelled as the constructor
// searches for it. The raw file has to hold 3 frames of 64 x 64 16-bit pixels, which is 24576
// bytes.
const char* const multiFrameDump = R"((0008,0016) UI =CTImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.2.1125.2.1]
(0008,0060) CS [CT]
(0010,0010) PN [DOE^JANE]
(0020,000d) UI [1.2.826.0.1.3680043.2.1125.2.2]
(0020,000e) UI [1.2.826.0.1.3680043.2.1125.2.3]
(0020,0013) IS [1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [3]
(0028,0010) US 64
(0028,0011) US 64
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(7fe0,0010) OW =pixels.raw
)";

void writeText(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // tool opens it.
    std::ofstream(path) << text;
}

// A non-zero exit status becomes an exception that carries the tool's own output. It leaves the
// DcmtkFiles constructor, so no test goes on with a half-made set of files.
void tool(const std::string& name, const std::vector<std::string>& arguments) {
    std::string output;
    if (DcmtkTool::run(name, arguments, &output) != 0) {
        throw std::runtime_error(name + " failed: " + output);
    }
}

// The fixture files, made once per test binary.
class DcmtkFiles {
public:
    DcmtkFiles() {
        const auto& dir = folder_.path();
        writeText(dir / "elements.dump", elementsDump);
        // This file must come first because the dcmconv calls below all take it as their input.
        tool("dump2dcm", {"+te", (dir / "elements.dump").string(), path("explicit-le").string()});
        tool("dcmconv", {"+ti", path("explicit-le").string(), path("implicit-le").string()});
        tool("dcmconv", {"+tb", path("explicit-le").string(), path("explicit-be").string()});
        // With -F only the data set is written, with no preamble or meta header, which exercises
        // the reader's noHead path. The -e of the next two calls writes sequences and items with
        // undefined length, closed by delimiters.
        tool("dcmconv", {"+ti", "-F", path("explicit-le").string(), path("no-preamble").string()});
        tool("dcmconv", {"-e", path("explicit-le").string(), path("undefined-lengths").string()});
        tool("dcmconv", {"+ti", "-e", path("explicit-le").string(), path("implicit-undefined-lengths").string()});

        std::vector<char> pixels;
        for (int frame = 0; frame < 3; ++frame) {
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // Gives each frame a different gradient within the 12 stored bits: the largest
                    // value is 63 * 37 + 63 * 11 + 2 * 500 = 4024. For x = 1, y = 2, frame = 1 it
                    // is 37 + 22 + 500 = 559, or 0x22F, written low byte first as 2F 02.
                    const int value = (x * 37 + y * 11 + frame * 500) % 4096;
                    pixels.push_back(static_cast<char>(value & 0xFF));
                    pixels.push_back(static_cast<char>(value >> 8));
                }
            }
        }
        std::ofstream(dir / "pixels.raw", std::ios::binary)
            .write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
        std::string dump = multiFrameDump;
        // The 10 is the length of "pixels.raw"; the "=" before it stays in place. A full path
        // keeps dump2dcm from depending on the working directory.
        dump.replace(dump.find("pixels.raw"), 10, (dir / "pixels.raw").string());
        writeText(dir / "multiframe.dump", dump);
        tool("dump2dcm", {"+te", (dir / "multiframe.dump").string(), path("multiframe").string()});
        tool("dcmcjpeg", {path("multiframe").string(), path("jpeg-lossless").string()});
        // Here +fs 1 limits fragments to one kbyte, so a frame can be spread over several of them,
        // whereas the call above leaves each frame in one.
        tool("dcmcjpeg", {"+fs", "1", path("multiframe").string(), path("jpeg-lossless-fragmented").string()});
    }

    std::filesystem::path path(const std::string& name) const { return folder_.path() / (name + ".dcm"); }

private:
    TempFolder folder_;
};

// Built on the first call and kept until the program ends, so the tools run once for all tests. If
// the constructor throws, the static stays uninitialised and the next call tries again.
const DcmtkFiles& dcmtkFiles() {
    static const DcmtkFiles files;
    return files;
}

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes and do not skip white space. A file that cannot
    // be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Keeps the reader together with the file size that bounds it. The records handed out by flatten
// point into this reader's tag list, so a ParsedFile has to outlive them.
struct ParsedFile {
    DICOMFileReader reader;
    std::uint32_t size = 0;
};

std::unique_ptr<ParsedFile> parse(const std::filesystem::path& path) {
    auto parsed = std::make_unique<ParsedFile>();
    const auto bytes = bytesOf(path);
    parsed->size = static_cast<std::uint32_t>(bytes.size());
    parsed->reader.loadData(bytes);
    if (parsed->reader.isDICOM) {
        // Parsing starts after the 128-byte preamble and the four letters "DICM", or at 0 when the
        // file has no such head. Data not recognised as DICOM are left unparsed, and callers can
        // tell by isDICOM.
        parsed->reader.readTags(parsed->size, parsed->reader.noHead ? 0 : 132, 0);
    }
    return parsed;
}

struct OurElement {
    int depth;
    const TagInfo* record;
};

// Walks depth first, putting a sequence before its contents, which is the order of dcmdump's
// listing. Items get no entry of their own but raise the depth: (0040,0275) comes out at 0,
// (0040,0008) at 1 and (0008,0100) at 2.
void flatten(const std::vector<TagInfo>& records, int depth, std::vector<OurElement>& out) {
    for (const auto& record : records) {
        out.push_back({depth, &record});
        for (const auto& item : record.items) {
            flatten(item, depth + 1, out);
        }
    }
}

// Only the end is trimmed, so leading spaces still count in the comparison. A stored "12345 "
// becomes "12345".
std::string withoutPadding(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// For an implicit-VR file dcmdump takes the VR from its own dictionary; where the registry
// allows several ("OB or OW", "US or SS") ours takes the first, which may differ.
bool sameVR(const TagInfo& ours, const std::string& theirs, bool implicit) {
    // A record without a VR is looked up as code 0. In explicit files the two texts must then be
    // equal, since the VR is written in the file.
    const auto ourVR = vrText(ours.vr.value_or(0));
    if (ourVR == theirs || !implicit) {
        return ourVR == theirs;
    }
    const auto& dictionary = DICOMDict::sharedDictionary();
    const auto row = dictionary.indexOfTag(ours.tagGroup, ours.tagItem);
    // A substring search is enough for entries with alternatives: "OW" is found in "OB or OW". A
    // tag the dictionary lacks has a negative row and counts as a mismatch.
    return row >= 0 && dictionary.taglist()[static_cast<std::size_t>(row)].VR.find(theirs) != std::string::npos;
}

// The parameter is a fixture name without its ".dcm" ending, as DcmtkFiles::path expects it.
class ReaderMatchesDcmdump : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(ReaderMatchesDcmdump, ElementByElement) {
    const auto path = dcmtkFiles().path(GetParam());
    const auto parsed = parse(path);
    const auto& reader = parsed->reader;
    ASSERT_TRUE(reader.isDICOM);
    const bool implicit = reader.implicitVR;

    std::vector<OurElement> ours;
    flatten(reader.currentFile->tagList, 0, ours);
    std::vector<DumpedElement> theirs;
    for (auto& element : dcmdumpListing(path)) {
        // Group FFFE holds item starts and delimiters, including the fragments of encapsulated
        // pixel data. Our flattened list has no entries for these, so they are dropped to let both
        // lists be paired by index.
        if (element.group != 0xFFFE) {
            theirs.push_back(std::move(element));
        }
    }
    // Stops the test on a difference, because the loop indexes theirs by positions in ours.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const TagInfo& record = *ours[i].record;
        const DumpedElement& dumped = theirs[i];
        SCOPED_TRACE(::testing::Message()
                     << "element " << i << " (" << std::hex << dumped.group << "," << dumped.element << ")");
        // A wrong tag ends the test, since the lists are then out of step and later comparisons
        // would mean nothing.
        ASSERT_EQ(record.tagGroup, dumped.group);
        ASSERT_EQ(record.tagItem, dumped.element);
        EXPECT_EQ(ours[i].depth, dumped.depth);
        EXPECT_EQ(record.nested, ours[i].depth > 0);
        // The file meta group 0002 is written with explicit VR even when the data set is implicit,
        // so its VRs have to match exactly.
        EXPECT_TRUE(sameVR(record, dumped.vr, implicit && dumped.group != 0x0002))
            << vrText(record.vr.value_or(0)) << " vs " << dumped.vr;
        if (dumped.length) {
            EXPECT_EQ(record.valueLength, *dumped.length);
        }
        if (dumped.text && record.stringValue) {
            EXPECT_EQ(withoutPadding(*record.stringValue), *dumped.text);
        }
        // intValue holds a single number, so listings with several values, such as 1\2\3, are
        // passed over, as are elements dcmdump shows as text.
        if (record.intValue && dumped.printed.find('\\') == std::string::npos && !dumped.text) {
            EXPECT_EQ(std::to_string(*record.intValue), dumped.printed);
        }
        // In well-formed data each element ends where the next one of its data set begins.
        if (i + 1 < ours.size() && ours[i + 1].depth == ours[i].depth && record.items.empty()) {
            // For example, (0008,0060) with the value "CT" takes 8 bytes of header and 2 of value,
            // so the next tag begins 10 bytes further on. Sequences with items are left out
            // because the following entry is their first child or lies outside them.
            EXPECT_EQ(record.tagPosition + record.totalLength, ours[i + 1].record->tagPosition);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DcmtkFiles, ReaderMatchesDcmdump,
                         ::testing::Values("explicit-le", "implicit-le", "explicit-be", "no-preamble",
                                           "undefined-lengths", "implicit-undefined-lengths", "jpeg-lossless",
                                           "jpeg-lossless-fragmented"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest does not accept hyphens in parameter names, so
                             // "explicit-le" becomes "explicitle".
                             std::erase(name, '-');
                             return name;
                         });

// Takes the item lengths dcmdump reports for the pixel data as the reference. The first item is
// the basic offset table and the rest are fragments, so the reader must keep the table apart from
// its fragment list.
TEST(ReaderDcmtkFiles, EncapsulatedPixelDataKeepsEveryFragmentOfEveryFrame) {
    for (const char* name : {"jpeg-lossless", "jpeg-lossless-fragmented"}) {
        const auto path = dcmtkFiles().path(name);
        const auto parsed = parse(path);
        const auto& file = *parsed->reader.currentFile;
        std::vector<std::uint32_t> dumpedItems;
        for (const auto& element : dcmdumpListing(path)) {
            // The "pi" check keeps pixel items only; items of ordinary sequences carry the same
            // tag but are listed as "na".
            if (element.group == 0xFFFE && element.element == 0xE000 && element.vr == "pi") {
                dumpedItems.push_back(element.length.value_or(0));
            }
        }
        // One offset table and at least one fragment for each of the three frames.
        ASSERT_GE(dumpedItems.size(), 4u) << name;
        ASSERT_TRUE(file.basicOffsetTable.has_value()) << name;
        EXPECT_EQ(file.basicOffsetTable->length, dumpedItems.front()) << name;
        std::vector<std::uint32_t> ourItems;
        for (const auto& fragment : file.pixelFragments) {
            ourItems.push_back(fragment.length);
            ASSERT_LE(fragment.offset + fragment.length, parsed->size);
        }
        EXPECT_EQ(ourItems, std::vector<std::uint32_t>(dumpedItems.begin() + 1, dumpedItems.end())) << name;
        // Each fragment of a JPEG frame begins where the offset table points; frames begin with
        // the SOI marker FF D8.
        const auto bytes = bytesOf(path);
        EXPECT_EQ(bytes.at(static_cast<std::size_t>(file.pixelFragments[0].offset)), 0xFF);
        EXPECT_EQ(bytes.at(static_cast<std::size_t>(file.pixelFragments[0].offset) + 1), 0xD8);
        // With several fragments, pixelSize and the pixel data record's valuePosition describe the
        // last one, not the total or the first.
        EXPECT_EQ(file.pixelSize, ourItems.back()) << name;
        // The key has the element number in its high half and the group in its low half, so
        // (7FE0,0010) is looked up as 0x00107FE0.
        EXPECT_EQ(file.findTag(0x00107FE0)->valuePosition, file.pixelFragments.back().offset);
    }
    EXPECT_EQ(parse(dcmtkFiles().path("jpeg-lossless"))->reader.currentFile->pixelFragments.size(), 3u)
        << "one fragment per frame";
}
