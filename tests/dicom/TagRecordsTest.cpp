/*
 * Checks searches through DICOM tag records, and the fixed tag lists and VR codes. The records are
 * built by hand, each with its own position, so the tagPosition of a result tells which of several
 * records with the same tag was found. A sequence record holds items, and each item is a list of
 * records that may be sequences themselves. ImgFile::findTag stays at the top level, while
 * TagInfo::findNestedTag descends into the items.
 */
#include "dicom/ImgFile.h"
#include "dicom/TagInfo.h"
#include "dicom/TagLists.h"
#include "dicom/TagNumber.h"

#include <gtest/gtest.h>

namespace {

// Only the position is read back by the tests. The other offsets just follow from it.
TagInfo element(std::uint16_t group, std::uint16_t item, std::int64_t position) {
    return TagInfo(group, item, position, position + 4, position + 6, position + 8, 2, 10);
}

}  // namespace

TEST(FindTag, ReturnsTheFirstTopLevelRecordOnly) {
    ImgFile file;
    TagInfo sequence(0x0008, 0x1140, 100, 104, 108, 112, 0, 0);
    sequence.items.push_back({element(0x0010, 0x0020, 120)});
    // The patient name occurs at 10 and at 200, and the first must win. The patient ID lies only
    // inside the sequence, so a top-level search must miss it.
    file.tagList = {element(0x0010, 0x0010, 10), sequence, element(0x0010, 0x0010, 200)};

    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_NE(file.findTag(tagNumber(0x0010, 0x0010)), nullptr);
    EXPECT_EQ(file.findTag(tagNumber(0x0010, 0x0010))->tagPosition, 10);
    EXPECT_EQ(file.findTag(tagNumber(0x0010, 0x0020)), nullptr);
}

TEST(FindNestedTag, SearchesDepthFirstAndHonoursTheItem) {
    // Item 0: a sequence whose own item holds (0020,0013) at 300, then (0020,0013) at 400.
    // Item 1: (0020,0013) at 500 and (0028,0010) at 510.
    TagInfo inner(0x0008, 0x1150, 200, 204, 208, 212, 0, 0);
    // Built from the inside out: push_back copies, so a record must be complete before it is put
    // into its parent.
    TagInfo deeper(0x0040, 0xA730, 250, 254, 258, 262, 0, 0);
    deeper.items.push_back({element(0x0020, 0x0013, 300)});
    inner.items.push_back({deeper});
    TagInfo outer(0x5200, 0x9230, 0, 4, 8, 12, 0, 0);
    outer.items.push_back({inner, element(0x0020, 0x0013, 400)});
    outer.items.push_back({element(0x0020, 0x0013, 500), element(0x0028, 0x0010, 510)});

    struct Case {
        std::uint32_t tag;
        // An item of -1 searches all the items in order; 0 or more searches that item of the outer
        // sequence only, including the sequences nested in it.
        std::int64_t item;
        std::int64_t expectedPosition;  // -1: absent
    };
    // For (0020,0013) with -1 the search enters item 0, goes through inner and deeper, and meets
    // 300 before it reaches 400 or item 1's 500.
    const std::vector<Case> cases =
        {
            {tagNumber(0x0020, 0x0013), -1, 300},  // two levels deep, before the later sibling
            {tagNumber(0x0020, 0x0013), 0, 300},  {tagNumber(0x0020, 0x0013), 1, 500},
            {tagNumber(0x0028, 0x0010), 0, -1},   {tagNumber(0x0028, 0x0010), -1, 510},
            {tagNumber(0x0040, 0xA730), -1, 250},  // the sequence record before its contents
            {tagNumber(0x0020, 0x0013), 2, -1},    // past the last item
            {tagNumber(0x0010, 0x0010), -1, -1},
        };
    for (const auto& c : cases) {
        const TagInfo* found = outer.findNestedTag(c.tag, c.item);
        const std::int64_t position = found ? found->tagPosition : -1;
        EXPECT_EQ(position, c.expectedPosition) << std::hex << c.tag << " item " << c.item;
    }
}

TEST(TagLists, HoldTheListedTagsAndMatchOnGroupAndElement) {
    // The sizes are pinned, so adding or removing a tag in a list must be matched here.
    EXPECT_EQ(TagLists::identifyingTags.size(), 25u);
    EXPECT_EQ(TagLists::physicianTags.size(), 33u);
    EXPECT_EQ(TagLists::patientDemogTags.size(), 4u);
    EXPECT_EQ(TagLists::requiredPatientTags[0], (TagPair{0x0010, 0x0010}));
    EXPECT_EQ(TagLists::requiredPatientTags[1], (TagPair{0x0010, 0x0020}));

    EXPECT_TRUE(TagLists::contains(TagLists::physicianTags, 0x0008, 0x0080));
    // Same element number as above in another group, so a comparison by element alone would fail.
    EXPECT_FALSE(TagLists::contains(TagLists::physicianTags, 0x0009, 0x0080));
    EXPECT_TRUE(TagLists::contains(TagLists::identifyingTags, 0x0400, 0x0561));
    // The patient's name, ID and birth date must be in none of the lists. The spans give the three
    // lists one type, so a single loop can cover them.
    for (const auto& list :
         {std::span<const TagPair>(TagLists::identifyingTags), std::span<const TagPair>(TagLists::physicianTags),
          std::span<const TagPair>(TagLists::patientDemogTags)}) {
        EXPECT_FALSE(TagLists::contains(list, 0x0010, 0x0010));
        EXPECT_FALSE(TagLists::contains(list, 0x0010, 0x0020));
        EXPECT_FALSE(TagLists::contains(list, 0x0010, 0x0030));
    }
}

TEST(TagLists, LongLengthVRsIncludeTheLaterEditionsOnes) {
    for (const char* vr : {"SQ", "UN", "OB", "OW", "OF", "UT", "OD", "OL", "OV", "SV", "UC", "UR", "UV"}) {
        // A two-letter code with its terminating zero, copied into an array because vr is only a
        // pointer.
        const char letters[3] = {vr[0], vr[1], 0};
        EXPECT_TRUE(isLongLengthVR(vrCodeOf(letters))) << vr;
    }
    for (const char* vr : {"US", "UL", "LO", "PN", "UI", "DS", "IS"}) {
        const char letters[3] = {vr[0], vr[1], 0};
        EXPECT_FALSE(isLongLengthVR(vrCodeOf(letters))) << vr;
    }
    EXPECT_FALSE(isLongLengthVR(0));
    // The second letter is the high byte: 'S' is 0x53 and 'Q' is 0x51, which gives 0x5153, the two
    // letters read as a little-endian number.
    EXPECT_EQ(vrCodeOf("SQ"), 0x5153);
    EXPECT_EQ(vrCodeOf("OB"), 0x424F);
}
