/*
 * Checks the dictionary's look-up by key on small handmade tables, built around awkward shapes
 * such as split groups, repeated keys, ranges and group zero. The tests build a DICOMDict from a
 * few rows and compare positions with literal values; several then pass it to
 * expectRunSearchResults, which requires the indexed look-up to agree with the plain walk of
 * runSearchIndexOfTag over a grid of keys. The remaining tests cover VR codes, the asciiScalars
 * filter, the row limit and concurrent first use of the shared dictionary.
 */
#include "dicom/DICOMDict.h"
#include "dicom/VRCode.h"
#include "tests/dictionary/RunSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

DICOMTag row(std::uint16_t group, std::uint16_t element, std::string VR = "CS") {
    return DICOMTag(group, element, std::move(VR), "row");
}

DICOMTag rangeRow(std::string_view pattern, std::uint16_t element) {
    return DICOMTag(pattern, element, "US", "range row");
}

// Every key the handmade tables touch, checked against the literal run search.
void expectRunSearchResults(const DICOMDict& dict) {
    // The grid mixes keys with rows and near misses: 0x5FFF and 0x6100 lie one outside the 60xx
    // range, and 0x6001 is an odd group inside it. A new table with other groups or elements needs
    // them added here, or the comparison passes them by.
    for (const std::uint16_t group : {0x0000, 0x0008, 0x0009, 0x0010, 0x5FFF, 0x6000, 0x6001, 0x6010, 0x60FF, 0x6100}) {
        for (const std::uint16_t element : {0x0000, 0x0001, 0x0010, 0x0020, 0x0030, 0x3000}) {
            EXPECT_EQ(dict.indexOfTag(group, element), runSearchIndexOfTag(dict, group, element))
                << std::hex << group << "," << element;
        }
    }
}

}  // namespace

TEST(DICOMDictLookup, FindsNothingInAnEmptyTable) {
    const DICOMDict dict(std::vector<DICOMTag>{});
    EXPECT_TRUE(dict.tagGroups().empty());
    // A miss is position -1, and vrCode reports the same miss as 0.
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0010), -1);
    EXPECT_EQ(dict.vrCode(0x0008, 0x0010), 0);
}

TEST(DICOMDictLookup, SearchesOnlyTheFirstRunOfASplitGroup) {
    const DICOMDict dict({row(0x0008, 0x0010), row(0x0010, 0x0010), row(0x0008, 0x0020)});
    // Rows of 0x0008 stand on both sides of 0x0010, so they make three runs, not two. The search
    // ends with the first run that takes the group, so element 0x0020 in the third run stays
    // unfound.
    ASSERT_EQ(dict.tagGroups().size(), 3u);
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0010), 0);
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0020), -1);
    EXPECT_EQ(dict.indexOfTag(0x0010, 0x0010), 1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, FindsTheFirstOfTwoRowsWithOneKeyAndRowsOutOfOrder) {
    const DICOMDict dict({row(0x0008, 0x0030, "DA"), row(0x0008, 0x0010, "SH"), row(0x0008, 0x0030, "TM")});
    // Positions 0 and 2 share one key and the lower one wins, so the code is that of DA, not TM.
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0030), 0);
    EXPECT_EQ(dict.vrCode(0x0008, 0x0030), vrCodeOf("DA"));
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0010), 1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, GivesEveryGroupOfARangeItsRowsOddOnesIncluded) {
    const DICOMDict dict({row(0x0010, 0x0010), rangeRow("60xx", 0x3000), rangeRow("60xx", 0x0010)});
    ASSERT_EQ(dict.tagGroups().size(), 2u);
    const DICOMDict::TagGroup& range = dict.tagGroups()[1];
    // A range run carries 0 as its group. Both range rows have the same ends, so they share the
    // run that starts at position 1.
    EXPECT_EQ(range.group, 0);
    EXPECT_EQ(range.groupLow, 0x6000);
    EXPECT_EQ(range.groupHigh, 0x60FF);
    EXPECT_EQ(range.first, 1);
    for (const std::uint16_t group : {0x6000, 0x6001, 0x6010, 0x60FF}) {
        EXPECT_EQ(dict.indexOfTag(group, 0x3000), 1);
        EXPECT_EQ(dict.indexOfTag(group, 0x0010), 2);
    }
    EXPECT_EQ(dict.indexOfTag(0x5FFF, 0x3000), -1);
    EXPECT_EQ(dict.indexOfTag(0x6100, 0x3000), -1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, LetsAnEarlierRangeShadowALaterGroupInsideIt) {
    const DICOMDict dict({rangeRow("60xx", 0x3000), row(0x6010, 0x0010)});
    // Group 0x6010 lies between 0x6000 and 0x60FF, so the earlier run takes it, and the later run
    // is not tried even when the element is missing from the first.
    EXPECT_EQ(dict.indexOfTag(0x6010, 0x3000), 0);
    EXPECT_EQ(dict.indexOfTag(0x6010, 0x0010), -1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, NeverMatchesARangeWithoutX) {
    const DICOMDict dict({rangeRow("6000", 0x3000), row(0x0008, 0x0010)});
    ASSERT_EQ(dict.tagGroups().size(), 2u);
    // The pattern gives equal ends, and a range takes a group only when its low end is below its
    // high end. The row still occupies position 0.
    EXPECT_EQ(dict.indexOfTag(0x6000, 0x3000), -1);
    EXPECT_EQ(dict.indexOfTag(0x0008, 0x0010), 1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, NeverFindsGroupZero) {
    const DICOMDict dict({row(0x0000, 0x0010), row(0x0008, 0x0010)});
    // In a run, group 0 is the mark of a range, so a row of group 0x0000 matches no key.
    EXPECT_EQ(dict.indexOfTag(0x0000, 0x0010), -1);
    expectRunSearchResults(dict);
}

TEST(DICOMDictLookup, CodesTheFirstTwoAsciiLettersOfTheVRText) {
    struct Case {
        const char* VR;
        std::uint16_t code;
    };
    // The first letter goes into the low byte: U is 0x55 and L is 0x4C, so UL gives 0x4C55.
    // Characters outside ASCII are skipped before the two letters are taken, and fewer than two
    // letters give 0.
    const Case cases[] = {
        {"UL", 0x4C55},
        {"US or SS", vrCodeOf("US")},
        {"OB or OW", vrCodeOf("OB")},
        {"US or SS or OW", vrCodeOf("US")},
        {"", 0},
        {"U", 0},
        {"\xC2\xB5", 0},  // one character, two bytes
        {"\xC2\xB5"
         "S",
         0},  // two characters, one of them ASCII
        {"\xC2\xB5"
         "US",
         vrCodeOf("US")},
    };
    std::vector<DICOMTag> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The case's index serves as its element, so each case has its own key, all below the
        // absent 0x0100 looked up at the end.
        rows.push_back(row(0x0008, static_cast<std::uint16_t>(i), cases[i].VR));
    }
    const DICOMDict dict(std::move(rows));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(dict.vrCode(0x0008, static_cast<std::uint16_t>(i)), cases[i].code) << '"' << cases[i].VR << '"';
    }
    EXPECT_EQ(dict.vrCode(0x0008, 0x0100), 0);
}

TEST(DICOMDictLookup, AsciiScalarsSkipEveryOtherCharacter) {
    // The literal is split because A is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(DICOMDict::asciiScalars("Exposure in \xC2\xB5"
                                      "As"),
              "Exposure in As");
    EXPECT_EQ(DICOMDict::asciiScalars("OB or OW"), "OB or OW");
    EXPECT_EQ(DICOMDict::asciiScalars(""), "");
}

TEST(DICOMDictLookup, RefusesMoreRowsThanRunPositionsHold) {
    // The limit counts rows, not distinct keys: these copies all share one key.
    std::vector<DICOMTag> rows(DICOMDict::maxRows + 1, row(0x0008, 0x0010));
    EXPECT_THROW(DICOMDict dict(std::move(rows)), std::length_error);
}

TEST(DICOMDictLookup, BuildsTheSharedDictionaryOnceUnderConcurrentFirstUse) {
    constexpr int threadCount = 8;
    std::atomic<int> ready = 0;
    std::vector<const DICOMDict*> seen(threadCount);
    std::vector<std::uint16_t> codes(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // Each thread counts itself in and spins until all eight have arrived, so that the
            // first calls to sharedDictionary overlap. Each then writes only its own slot of
            // vectors sized beforehand, so the writes need no lock, and the slots are read after
            // the joins.
            while (ready.load() < threadCount) {
            }
            seen[i] = &DICOMDict::sharedDictionary();
            codes[i] = seen[i]->vrCode(0x0028, 0x0010);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(codes[i], vrCodeOf("US"));
    }
    EXPECT_EQ(seen[0]->taglist().size(), 4067u);
}
