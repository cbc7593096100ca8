#include "dicom/DICOMTag.h"

#include <gtest/gtest.h>

TEST(DICOMTag, SingleGroupRowHasNoRange) {
    const DICOMTag tag(0x0010, 0x0010, "PN", "Patient's Name");
    EXPECT_EQ(tag.group, 0x0010);
    EXPECT_FALSE(tag.groupLow);
    EXPECT_FALSE(tag.groupHigh);
    EXPECT_EQ(tag.item, 0x0010);
    EXPECT_EQ(tag.VR, "PN");
    EXPECT_EQ(tag.desc, "Patient's Name");
    EXPECT_EQ(tag.groupKey(), 0x0010);
}

TEST(DICOMTag, GroupPatternSpansEveryDigitItsXStandsFor) {
    struct Case {
        const char* pattern;
        std::uint16_t low;
        std::uint16_t high;
    };
    const Case cases[] = {
        {"60xx", 0x6000, 0x60FF},
        {"50xx", 0x5000, 0x50FF},
        {"6000", 0x6000, 0x6000},  // no x: an empty range
        {"xx00", 0x0000, 0xFF00},
        {"60XX", 0x0060, 0x0060},  // only lower-case x repeats; the hex number stops at X
        {"", 0, 0},
        {"zz", 0, 0},     // no leading hex digit reads as 0
        {"60xxx", 0, 0},  // too wide for a group
    };
    for (const Case& c : cases) {
        const DICOMTag tag(std::string_view(c.pattern), 0x3000, "OB or OW", "Overlay Data");
        EXPECT_FALSE(tag.group) << c.pattern;
        EXPECT_EQ(tag.groupLow, c.low) << c.pattern;
        EXPECT_EQ(tag.groupHigh, c.high) << c.pattern;
        EXPECT_EQ(tag.groupKey(), c.low) << c.pattern;
        EXPECT_EQ(tag.item, 0x3000);
    }
}
