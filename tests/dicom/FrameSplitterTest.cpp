/*
 * Builds small encapsulated DICOM files in memory, reads them back and checks how FrameSplitter
 * groups their fragments into frames. The bytes go from encapsulated() through parsed() to
 * groupsOf(), which turns the splitter's views into fragment positions that a test can compare.
 * Other cases fill in the fragment list or move the offset table by hand, to reach states the
 * builder does not produce. The last test checks byteRange, with its offsets and lengths, on its
 * own.
 */
#include "support/DicomBuilder.h"
#include "dicom/ByteRange.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/FrameSplitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Groups = std::vector<std::vector<std::size_t>>;

// One fragment of ten bytes per letter: 'S' opens a JPEG stream (FF D8), 'x' does not. Each
// fragment's item then starts 18 bytes after the one before, which is what the tables say.
std::vector<std::uint8_t> encapsulated(std::int64_t frames, const std::vector<std::uint32_t>& table,
                                       const std::string& fragments) {
    std::vector<std::vector<std::uint8_t>> items;
    for (const char kind : fragments) {
        std::vector<std::uint8_t> item(10, 0x11);
        if (kind == 'S') {
            item[0] = 0xFF;
            item[1] = 0xD8;
        }
        items.push_back(item);
    }
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.4.70")
        .element(0x0028, 0x0008, "IS", std::to_string(frames) + " ")
        .encapsulatedPixelData(table, items)
        .bytes();
}

// The file as the reader lists its fragments, with the frame count the filing would set.
ImgFile parsed(const std::vector<std::uint8_t>& bytes, std::int64_t frames) {
    DICOMFileReader reader;
    reader.loadData(bytes);
    reader.readTags(static_cast<std::uint32_t>(bytes.size()), 132, 0);
    // Copied out, because the reader is local and ends with this function.
    ImgFile file = *reader.currentFile;
    file.numFrames = frames;
    return file;
}

// Each frame as the positions of its fragments in the fragment list; empty when refused.
Groups groupsOf(const std::vector<std::uint8_t>& bytes, const ImgFile& file) {
    const FrameSplitter frames(bytes, file);
    // A split that succeeds has at least one frame, so an empty result can only mean a refusal.
    EXPECT_EQ(frames.ok(), frames.count() > 0);
    Groups groups;
    for (std::size_t f = 0; f < frames.count(); ++f) {
        auto& group = groups.emplace_back();
        for (const auto& fragment : frames.fragments(f)) {
            for (std::size_t i = 0; i < file.pixelFragments.size(); ++i) {
                // Fragments are recognised by address, so the bytes must be the very buffer the
                // splitter was given. A view that starts at no listed fragment adds nothing, and
                // the group then comes out short.
                if (fragment.data() == bytes.data() + file.pixelFragments[i].offset) {
                    group.push_back(i);
                }
            }
        }
    }
    return groups;
}

}  // namespace

// The table when present and consistent, else one fragment per frame when the counts agree,
// else a new frame at each fragment that opens a JPEG stream; otherwise the file is refused.
TEST(FrameSplitter, SplitsByTableThenFragmentCountThenStartMarkers) {
    // Table entries count bytes from the first item, so with items 18 bytes apart 54 names
    // fragment 3 and {0, 54} over five fragments gives {0, 1, 2} and {3, 4}. An entry of 5 falls
    // on no item, and the start markers decide instead. In "SSx" the table {0, 36} gives {0, 1}
    // and {2}, where the markers would give {0} and {1, 2}, so the result shows which rule was
    // used.
    const struct {
        const char* name;
        std::int64_t frames;
        std::vector<std::uint32_t> table;
        std::string fragments;
        Groups expected;
    } cases[] = {
        {"empty table, one fragment per frame", 3, {}, "SSS", {{0}, {1}, {2}}},
        {"empty table, frames over several fragments", 2, {}, "SxxSx", {{0, 1, 2}, {3, 4}}},
        {"table, frames over several fragments", 2, {0, 54}, "SxxSx", {{0, 1, 2}, {3, 4}}},
        {"the table before the start markers", 2, {0, 36}, "SSx", {{0, 1}, {2}}},
        {"one fragment per frame needs no start marker", 2, {}, "Sx", {{0}, {1}}},
        {"table entry inside a fragment: the start markers", 2, {0, 5}, "SxSx", {{0, 1}, {2, 3}}},
        {"table not starting at the first fragment", 2, {18, 36}, "SSx", {{0}, {1, 2}}},
        {"table out of order", 3, {0, 36, 18}, "SxSS", {{0, 1}, {2}, {3}}},
        {"table with one entry too few", 3, {0, 18}, "SSS", {{0}, {1}, {2}}},
        {"table with one entry too many", 2, {0, 18, 36}, "SxSx", {{0, 1}, {2, 3}}},
        {"single frame in several fragments", 1, {}, "Sxx", {{0, 1, 2}}},
        {"single frame in several fragments, table", 1, {0}, "Sxx", {{0, 1, 2}}},
        {"single frame whatever its fragments begin with", 1, {}, "xSx", {{0, 1, 2}}},
        {"no frame count: one frame", 0, {}, "Sx", {{0, 1}}},
        {"refused: bytes before the first start marker", 2, {}, "xSx", {}},
        {"refused: more start markers than frames", 2, {}, "SSS", {}},
        {"refused: fewer start markers than frames", 3, {}, "SxSx", {}},
        {"refused: fewer fragments than frames", 3, {}, "SS", {}},
        {"refused: no fragment", 1, {}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encapsulated(c.frames, c.table, c.fragments);
        const ImgFile file = parsed(bytes, c.frames);
        // Stops here if the reader listed another number of fragments, as the expected positions
        // would then mean nothing.
        ASSERT_EQ(file.pixelFragments.size(), c.fragments.size());
        EXPECT_EQ(groupsOf(bytes, file), c.expected);
    }
}

// The fragments are given by hand as offset and length into the file. The second fragment of the
// case past the end starts on the last byte and is two long, so it overruns by one. The last case
// has three fragments for two frames, so the counts cannot settle it, and its offsets point at the
// head of the file rather than at pixel data.
TEST(FrameSplitter, RefusalsSayWhy) {
    const auto bytes = encapsulated(2, {}, "SxSx");
    const struct {
        const char* name;
        std::int64_t frames;
        std::vector<PixelFragment> fragments;
        const char* error;
    } cases[] = {
        {"no fragment", 1, {}, "the pixel data holds no fragment"},
        {"fewer fragments than frames", 3, {{0, 2}, {2, 2}}, "the pixel data holds fewer fragments than frames"},
        {"a fragment past the end",
         1,
         {{0, 2}, {static_cast<std::int64_t>(bytes.size()) - 1, 2}},
         "a fragment of the pixel data runs past the end of the file"},
        {"a fragment before the start", 1, {{-1, 2}}, "a fragment of the pixel data runs past the end of the file"},
        {"no marker to split on",
         2,
         {{0, 2}, {2, 2}, {4, 2}},
         "the fragments of the pixel data cannot be told apart into frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImgFile file;
        file.numFrames = c.frames;
        file.pixelFragments = c.fragments;
        const FrameSplitter frames(bytes, file);
        EXPECT_FALSE(frames.ok());
        EXPECT_EQ(frames.error(), c.error);
        EXPECT_EQ(frames.count(), 0u);
    }
}

// A table whose own bytes lie outside the file, or that points anywhere at all, is not used.
TEST(FrameSplitter, AHostileTableFallsBackToTheFragments) {
    // Entry 18 names fragment 1, so the table splits off {0} while the start markers split at
    // fragment 2. The two outcomes differ, which shows whether the table was used.
    const auto bytes = encapsulated(2, {0, 18}, "SxSx");
    ImgFile file = parsed(bytes, 2);
    ASSERT_TRUE(file.basicOffsetTable);
    ASSERT_EQ(groupsOf(bytes, file), (Groups{{0}, {1, 2, 3}}));
    // Two entries take eight bytes: the first position starts before the buffer, the second leaves
    // room for only four bytes, and the third would overflow if the length were added to it.
    for (const std::int64_t tableAt :
         {std::int64_t{-4}, static_cast<std::int64_t>(bytes.size()) - 4, std::numeric_limits<std::int64_t>::max()}) {
        file.basicOffsetTable->offset = tableAt;
        EXPECT_EQ(groupsOf(bytes, file), (Groups{{0, 1}, {2, 3}}));
    }
    auto pointing = bytes;
    const auto entry = static_cast<std::size_t>(parsed(bytes, 2).basicOffsetTable->offset) + 4;
    for (const std::uint8_t high : {0x7F, 0xFF}) {
        // Entries are 32-bit little-endian, so this is the top byte of the second one: 18 becomes
        // 0x7F000012, then 0xFF000012, which is negative if read as signed.
        pointing[entry + 3] = high;
        EXPECT_EQ(groupsOf(pointing, parsed(pointing, 2)), (Groups{{0, 1}, {2, 3}}));
    }
}

// An empty range may sit at the very end (10, 0) but not beyond it (11, 0). With an offset of 5
// and a length of huge - 2 the unsigned sum wraps round to 2, so comparing offset plus length with
// the size would wrongly accept it.
TEST(ByteRange, OnlyRangesWhollyInsideTheBuffer) {
    const std::vector<std::uint8_t> buffer(10, 0);
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::int64_t offset;
        std::uint64_t length;
        bool inside;
    } cases[] = {
        {0, 10, true},
        {3, 4, true},
        {10, 0, true},
        {9, 2, false},
        {11, 0, false},
        {-1, 1, false},
        {0, huge, false},
        {5, huge - 2, false},
        {std::numeric_limits<std::int64_t>::max(), 1, false},
        {std::numeric_limits<std::int64_t>::min(), 0, false},
        {2, static_cast<std::uint64_t>(std::int64_t{-1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
        const auto range = byteRange(buffer, c.offset, c.length);
        ASSERT_EQ(range.has_value(), c.inside);
        if (range) {
            EXPECT_EQ(range->data(), buffer.data() + c.offset);
            EXPECT_EQ(range->size(), c.length);
        }
    }
}
