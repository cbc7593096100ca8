/*
 * Pins the content of the shared dictionary and checks that look-ups reach it. One test compares
 * the runs with runCases and another hashes all rows into one fixed value; others look rows up by
 * their own keys, check VR codes and spot-check single rows, and the last ones probe absent keys
 * and compare the indexed look-up with runSearchIndexOfTag. The tests read the same instance
 * through dict(), and lookupGroups turns a row into the groups it must be found under. Adding or
 * removing a row shifts the positions after it, so runCases, the fingerprint and the spotlight
 * positions have to change together.
 */
#include "dicom/DICOMDict.h"
#include "dicom/VRCode.h"
#include "tests/dictionary/RunSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

const DICOMDict& dict() {
    return DICOMDict::sharedDictionary();
}

// Describes one expected run. A single group leaves both range ends 0, and a range leaves group 0.
// The start of a run plus its count is the start of the next: 0 + 12 = 12, then 12 + 19 = 31, up
// to 4064 + 3 = 4067, the table size. firstElement and lastElement belong to the first and last
// rows in table order, which need not be the smallest and largest elements.
struct RunCase {
    std::uint16_t group;
    std::uint16_t groupLow;
    std::uint16_t groupHigh;
    std::uint16_t start;
    std::uint16_t count;
    std::uint16_t firstElement;
    std::uint16_t lastElement;
};

// One run per group, ascending; the overlay group is the one range run.
const RunCase runCases[] = {
    {0x0002, 0x0000, 0x0000, 0, 12, 0x0000, 0x0102},     {0x0004, 0x0000, 0x0000, 12, 19, 0x1130, 0x1600},
    {0x0008, 0x0000, 0x0000, 31, 197, 0x0001, 0x9460},   {0x0010, 0x0000, 0x0000, 228, 69, 0x0010, 0x9431},
    {0x0012, 0x0000, 0x0000, 297, 20, 0x0010, 0x0085},   {0x0014, 0x0000, 0x0000, 317, 192, 0x0023, 0x511F},
    {0x0018, 0x0000, 0x0000, 509, 744, 0x0010, 0xA003},  {0x0020, 0x0000, 0x0000, 1253, 120, 0x000D, 0x9536},
    {0x0022, 0x0000, 0x0000, 1373, 144, 0x0001, 0x1531}, {0x0024, 0x0000, 0x0000, 1517, 101, 0x0010, 0x0344},
    {0x0028, 0x0000, 0x0000, 1618, 235, 0x0002, 0x9537}, {0x0032, 0x0000, 0x0000, 1853, 27, 0x000A, 0x4000},
    {0x0038, 0x0000, 0x0000, 1880, 30, 0x0004, 0x4000},  {0x003A, 0x0000, 0x0000, 1910, 38, 0x0004, 0x0302},
    {0x0040, 0x0000, 0x0000, 1948, 316, 0x0001, 0xE031}, {0x0042, 0x0000, 0x0000, 2264, 5, 0x0010, 0x0014},
    {0x0044, 0x0000, 0x0000, 2269, 14, 0x0001, 0x0019},  {0x0046, 0x0000, 0x0000, 2283, 79, 0x0012, 0x0253},
    {0x0048, 0x0000, 0x0000, 2362, 31, 0x0001, 0x0301},  {0x0050, 0x0000, 0x0000, 2393, 16, 0x0004, 0x0020},
    {0x0052, 0x0000, 0x0000, 2409, 26, 0x0001, 0x003A},  {0x0054, 0x0000, 0x0000, 2435, 81, 0x0010, 0x1401},
    {0x0060, 0x0000, 0x0000, 2516, 7, 0x3000, 0x3020},   {0x0062, 0x0000, 0x0000, 2523, 19, 0x0001, 0x0021},
    {0x0064, 0x0000, 0x0000, 2542, 8, 0x0002, 0x0010},   {0x0066, 0x0000, 0x0000, 2550, 67, 0x0001, 0x0134},
    {0x0068, 0x0000, 0x0000, 2617, 70, 0x6210, 0x6620},  {0x0070, 0x0000, 0x0000, 2687, 153, 0x0001, 0x1A05},
    {0x0072, 0x0000, 0x0000, 2840, 121, 0x0002, 0x0718}, {0x0074, 0x0000, 0x0000, 2961, 73, 0x0120, 0x140E},
    {0x0076, 0x0000, 0x0000, 3034, 23, 0x0001, 0x00C0},  {0x0078, 0x0000, 0x0000, 3057, 18, 0x0001, 0x00B8},
    {0x0080, 0x0000, 0x0000, 3075, 13, 0x0001, 0x0013},  {0x0082, 0x0000, 0x0000, 3088, 23, 0x0001, 0x0037},
    {0x0088, 0x0000, 0x0000, 3111, 7, 0x0130, 0x0912},   {0x0100, 0x0000, 0x0000, 3118, 4, 0x0410, 0x0426},
    {0x0400, 0x0000, 0x0000, 3122, 25, 0x0005, 0x0565},  {0x2000, 0x0000, 0x0000, 3147, 21, 0x0010, 0x0510},
    {0x2010, 0x0000, 0x0000, 3168, 26, 0x0010, 0x0520},  {0x2020, 0x0000, 0x0000, 3194, 11, 0x0010, 0x0140},
    {0x2030, 0x0000, 0x0000, 3205, 2, 0x0010, 0x0020},   {0x2040, 0x0000, 0x0000, 3207, 12, 0x0010, 0x0500},
    {0x2050, 0x0000, 0x0000, 3219, 3, 0x0010, 0x0500},   {0x2100, 0x0000, 0x0000, 3222, 10, 0x0010, 0x0500},
    {0x2110, 0x0000, 0x0000, 3232, 4, 0x0010, 0x0099},   {0x2120, 0x0000, 0x0000, 3236, 3, 0x0010, 0x0070},
    {0x2130, 0x0000, 0x0000, 3239, 9, 0x0010, 0x00C0},   {0x2200, 0x0000, 0x0000, 3248, 16, 0x0001, 0x0020},
    {0x3002, 0x0000, 0x0000, 3264, 25, 0x0002, 0x0052},  {0x3004, 0x0000, 0x0000, 3289, 24, 0x0001, 0x0074},
    {0x3006, 0x0000, 0x0000, 3313, 51, 0x0002, 0x00C8},  {0x3008, 0x0000, 0x0000, 3364, 94, 0x0010, 0x0251},
    {0x300A, 0x0000, 0x0000, 3458, 392, 0x0002, 0x0512}, {0x300C, 0x0000, 0x0000, 3850, 34, 0x0002, 0x0113},
    {0x300E, 0x0000, 0x0000, 3884, 4, 0x0002, 0x0008},   {0x4000, 0x0000, 0x0000, 3888, 2, 0x0010, 0x4000},
    {0x4008, 0x0000, 0x0000, 3890, 28, 0x0040, 0x4000},  {0x4010, 0x0000, 0x0000, 3918, 86, 0x0001, 0x107E},
    {0x4FFE, 0x0000, 0x0000, 4004, 1, 0x0001, 0x0001},   {0x5200, 0x0000, 0x0000, 4005, 2, 0x9229, 0x9230},
    {0x5400, 0x0000, 0x0000, 4007, 7, 0x0100, 0x1010},   {0x5600, 0x0000, 0x0000, 4014, 2, 0x0010, 0x0020},
    {0x0000, 0x6000, 0x60FF, 4016, 40, 0x0010, 0x4000},  {0x7FE0, 0x0000, 0x0000, 4056, 6, 0x0008, 0x0040},
    {0xFFFA, 0x0000, 0x0000, 4062, 1, 0xFFFA, 0xFFFA},   {0xFFFC, 0x0000, 0x0000, 4063, 1, 0xFFFC, 0xFFFC},
    {0xFFFE, 0x0000, 0x0000, 4064, 3, 0xE000, 0xE0DD},
};

std::string hex4(std::uint16_t value) {
    // Four digits and the closing null fill the buffer exactly, and a 16-bit value never needs a
    // fifth digit. The upper case and zero padding matter, since the fingerprint hashes this text.
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The row's group as the registry writes it: "60xx" for the overlay range.
std::string groupText(const DICOMTag& row) {
    if (row.group) {
        return hex4(*row.group);
    }
    const std::string low = hex4(row.groupLow.value_or(0));
    const std::string high = hex4(row.groupHigh.value_or(0));
    std::string text;
    // A digit on which both ends agree is kept and a differing one becomes x, so 6000 and 60FF
    // give 60xx.
    for (std::size_t i = 0; i < low.size(); ++i) {
        text += low[i] == high[i] ? low[i] : 'x';
    }
    return text;
}

std::string keyText(std::uint16_t group, std::uint16_t element) {
    return "(" + hex4(group) + "," + hex4(element) + ")";
}

// The groups a row is looked up by: its own, or the ends and an odd group of its range.
std::vector<std::uint16_t> lookupGroups(const DICOMTag& row) {
    if (row.group) {
        return {*row.group};
    }
    // A row without a group must have both range ends, as they are dereferenced unchecked. The
    // overlay range gives 0x6000, 0x6001 and 0x60FF, which shows that odd groups inside a range
    // match too.
    return {*row.groupLow, static_cast<std::uint16_t>(*row.groupLow + 1), *row.groupHigh};
}

}  // namespace

TEST(DictionaryTable, HoldsEveryRowInItsGroupRun) {
    // These two checks end the test on a mismatch, because the loops below index the runs and rows
    // by numbers taken from runCases.
    ASSERT_EQ(dict().taglist().size(), 4067u);
    ASSERT_EQ(dict().tagGroups().size(), std::size(runCases));
    for (std::size_t run = 0; run < std::size(runCases); ++run) {
        const RunCase& expected = runCases[run];
        const DICOMDict::TagGroup& entry = dict().tagGroups()[run];
        // One of the two values is 0 in each case, so the OR yields the one that is set: 0x6000
        // for the overlay run.
        SCOPED_TRACE("run " + std::to_string(run) + " of group " + hex4(expected.group | expected.groupLow));
        EXPECT_EQ(entry.group, expected.group);
        EXPECT_EQ(entry.groupLow, expected.groupLow);
        EXPECT_EQ(entry.groupHigh, expected.groupHigh);
        EXPECT_EQ(entry.first, expected.start);
        // A run stores only where it starts, so it ends where the next one starts, or at the end
        // of the table for the last.
        const std::size_t end = run + 1 < std::size(runCases) ? runCases[run + 1].start : dict().taglist().size();
        EXPECT_EQ(end - expected.start, expected.count);
        EXPECT_EQ(dict().taglist()[expected.start].item, expected.firstElement);
        EXPECT_EQ(dict().taglist()[end - 1].item, expected.lastElement);
        for (std::size_t position = expected.start; position < end; ++position) {
            const DICOMTag& row = dict().taglist()[position];
            // An absent optional counts as 0 here, which is how the run itself marks a field that
            // does not apply.
            EXPECT_EQ(row.group.value_or(0), expected.group);
            EXPECT_EQ(row.groupLow.value_or(0), expected.groupLow);
            EXPECT_EQ(row.groupHigh.value_or(0), expected.groupHigh);
        }
    }
}

// FNV-1a 64 over "GGGG,EEEE<TAB>VR<TAB>name<LF>" for every row pins all keys and texts.
TEST(DictionaryTable, MatchesTheFingerprintOfTheWholeTable) {
    // This is the standard FNV-1a start value. Each byte is first XORed in and then multiplied by
    // the FNV prime; swapping those steps gives a different hash. The product wraps modulo 2^64,
    // as the algorithm expects. Rows are hashed in table order, so exchanging two rows changes the
    // result as well.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const DICOMTag& row : dict().taglist()) {
        const std::string line = groupText(row) + "," + hex4(row.item) + "\t" + row.VR + "\t" + row.desc + "\n";
        for (const char c : line) {
            // Where char is signed, a byte such as 0xC2 would be negative and set all the upper
            // bits of the hash operand. The cast keeps the value between 0 and 255, so the result
            // is the same on every platform.
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
    }
    // A mismatch tells only that some key, text or position differs, not which one.
    EXPECT_EQ(hash, 0x8164b34929c9e2c9ULL);
}

TEST(DictionaryTable, FindsEveryRowByItsOwnKey) {
    const auto& rows = dict().taglist();
    for (std::size_t position = 0; position < rows.size(); ++position) {
        for (const std::uint16_t group : lookupGroups(rows[position])) {
            // The look-up returns the first match, so this holds only while no key occurs twice
            // and no earlier run takes the group of a later row. A duplicate would be found at the
            // earlier position and fail here.
            EXPECT_EQ(dict().indexOfTag(group, rows[position].item), static_cast<int>(position))
                << keyText(group, rows[position].item);
        }
    }
}

TEST(DictionaryTable, GivesEachRowTheCodeOfItsFirstTwoLetters) {
    for (const DICOMTag& row : dict().taglist()) {
        // The code is worked out by hand instead of through vrCodeOf, so the two cannot share a
        // mistake. US gives 0x55 | 0x53 << 8 = 0x5355, and so does US or SS, since text after the
        // second letter does not count. A row with an empty VR gives 0.
        const std::uint16_t expected = row.VR.size() < 2 ? 0 : static_cast<std::uint16_t>(row.VR[0] | row.VR[1] << 8);
        for (const std::uint16_t group : lookupGroups(row)) {
            EXPECT_EQ(dict().vrCode(group, row.item), expected) << keyText(group, row.item) << " " << row.VR;
        }
    }
}

TEST(DictionaryTable, KeepsTheRowsThatStandOut) {
    // One row picked out by key, with the exact position and texts it must have. Several keys may
    // name the same position, because a range row is stored once: 0x6000 and 0x6001 with element
    // 0x3000 both lead to 4054.
    struct Spotlight {
        std::uint16_t group;
        std::uint16_t element;
        int position;
        const char* VR;
        const char* desc;
        std::uint16_t code;
    };
    const Spotlight cases[] = {
        {0x0002, 0x0000, 0, "UL", "File Meta Information Group Length", vrCodeOf("UL")},
        {0x0002, 0x0010, 4, "UI", "Transfer Syntax UID", vrCodeOf("UI")},
        // The registry lists 0306 before 0305; both must be found.
        {0x0008, 0x0306, 115, "US", "Identifying Private Elements", vrCodeOf("US")},
        {0x0008, 0x0305, 116, "SQ", "Deidentification Action Sequence", vrCodeOf("SQ")},
        {0x0018, 0x0061, 540, "DS", "", vrCodeOf("DS")},
        {0x0018, 0x1153, 654, "IS",
         "Exposure in \xC2\xB5"
         "As",
         vrCodeOf("IS")},
        {0x0018, 0x9445, 1118, "", "", 0},
        {0x0020, 0x0032, 1270, "DS", "Image Position [Patient", vrCodeOf("DS")},
        {0x0020, 0x9536, 1372, "US", "Reconstruction Index", vrCodeOf("US")},
        {0x0022, 0x0001, 1373, "US", "Light Path Filter Pass-Through Wavelength", vrCodeOf("US")},
        {0x0028, 0x0020, 1630, "", "", 0},
        {0x0028, 0x0106, 1663, "US or SS", "Smallest Image Pixel Value", vrCodeOf("US")},
        {0x0028, 0x1200, 1717, "US or SS or OW", "Gray Lookup Table Data", vrCodeOf("US")},
        {0x0028, 0x3006, 1758, "US or OW", "LUT Data", vrCodeOf("US")},
        // The registry lists 059A between 0556 and 0560.
        {0x0040, 0x0556, 2029, "ST", "Acquisition Context Description", vrCodeOf("ST")},
        {0x0040, 0x059A, 2030, "SQ", "Specimen Type Code Sequence", vrCodeOf("SQ")},
        {0x0040, 0x0560, 2031, "SQ", "Specimen Description Sequence", vrCodeOf("SQ")},
        {0x0068, 0x6620, 2686, "FD", "3D Plane Normal", vrCodeOf("FD")},
        {0x0070, 0x0040, 2705, "IS", "Image Rotation (Retired)", vrCodeOf("IS")},
        {0x6000, 0x0010, 4016, "US", "Overlay Rows", vrCodeOf("US")},
        {0x6000, 0x3000, 4054, "OB or OW", "Overlay Data", vrCodeOf("OB")},
        {0x6001, 0x3000, 4054, "OB or OW", "Overlay Data", vrCodeOf("OB")},
        {0x60FF, 0x0010, 4016, "US", "Overlay Rows", vrCodeOf("US")},
        {0x7FE0, 0x0010, 4058, "OB or OW", "Pixel Data", vrCodeOf("OB")},
        {0xFFFE, 0xE000, 4064, "", "Item", 0},
    };
    for (const Spotlight& c : cases) {
        SCOPED_TRACE(keyText(c.group, c.element));
        // A wrong position ends the whole test, so the cases after it are not run.
        ASSERT_EQ(dict().indexOfTag(c.group, c.element), c.position);
        const DICOMTag& row = dict().taglist()[static_cast<std::size_t>(c.position)];
        EXPECT_EQ(row.VR, c.VR);
        EXPECT_EQ(row.desc, c.desc);
        EXPECT_EQ(dict().vrCode(c.group, c.element), c.code);
    }
}

TEST(DictionaryTable, HoldsNoGroupLengthsCommandsPrivateGroupsOrRepeatingEntries) {
    // The fixed keys miss in different ways: 0x0034 has no run, 0x0009 is an odd group, 0x5FFF and
    // 0x6100 lie just outside the overlay range, and 0x0013 is an element that the overlay run
    // lacks.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> absent = {
        {0x0004, 0x0000}, {0x0009, 0x0010}, {0x0019, 0x1000}, {0x0029, 0x0010}, {0x0010, 0x0221},
        {0x0008, 0x0017}, {0x0018, 0x9361}, {0x0034, 0x0001}, {0x5000, 0x3000}, {0x50FF, 0x0010},
        {0x6100, 0x0010}, {0x5FFF, 0x3000}, {0x7F00, 0x0010}, {0x7FE1, 0x0010}, {0x1000, 0x0010},
        {0x1010, 0x0004}, {0xFFFF, 0xFFFF}, {0x6000, 0x0000}, {0x60FF, 0x0000}, {0x6000, 0x0013},
    };
    for (std::uint16_t element = 0x3100; element <= 0x31FF; ++element) {
        absent.emplace_back(0x0020, element);  // (0020,31xx)
    }
    for (std::uint16_t x = 1; x <= 0xF; ++x) {
        for (const std::uint16_t low : {0x0400, 0x0401, 0x0402, 0x0403, 0x0800, 0x0802, 0x0803, 0x0804, 0x0808}) {
            // x fills the third hex digit: 0x0400 becomes 0x0410 for x = 1 and 0x04F0 for x = 15.
            // It starts at 1, so the keys with 0 in that place are not claimed to be absent.
            absent.emplace_back(0x0028, static_cast<std::uint16_t>(low | x << 4));  // (0028,04x0) and kin
        }
    }
    // Collects each element number once, however many groups use it, for the probes of group 0 and
    // of the odd groups.
    std::set<std::uint16_t> elements;
    for (const DICOMTag& row : dict().taglist()) {
        elements.insert(row.item);
    }
    for (const std::uint16_t element : elements) {
        absent.emplace_back(0x0000, element);  // command elements
    }
    for (const DICOMDict::TagGroup& run : dict().tagGroups()) {
        // Group 0x0002 is left out because its first row has element 0x0000. The range run, whose
        // group is 0, is covered by the fixed keys for 0x6000 and 0x60FF above.
        if (run.group != 0x0002 && run.group != 0) {
            absent.emplace_back(run.group, 0x0000);
        }
        // The range run must be skipped: its odd groups do have rows, as 0x6001 shows. For the
        // highest group, 0xFFFE + 1 is 0xFFFF and still fits.
        if (run.group != 0) {
            // The odd group after each even group is private; every element of the even
            // group stays unknown there.
            for (const std::uint16_t element : elements) {
                absent.emplace_back(static_cast<std::uint16_t>(run.group + 1), element);
            }
        }
    }
    for (const auto& [group, element] : absent) {
        EXPECT_EQ(dict().indexOfTag(group, element), -1) << keyText(group, element);
        // The code is checked apart from the position, so that a miss cannot yield the code of
        // some other row.
        EXPECT_EQ(dict().vrCode(group, element), 0) << keyText(group, element);
    }
}

// The indexed look-up must agree with the literal run search: every group with a few
// elements, and every group that has rows with every element of the table and its neighbours.
TEST(DictionaryTable, AgreesWithTheRunSearchForEveryGroup) {
    std::set<std::uint16_t> elements;
    for (const DICOMTag& row : dict().taglist()) {
        elements.insert(row.item);
        // The neighbours probe just beside real elements, where an index that is off by one would
        // show. The casts wrap around, so element 0x0000 adds 0xFFFF as its lower neighbour.
        elements.insert(static_cast<std::uint16_t>(row.item + 1));
        elements.insert(static_cast<std::uint16_t>(row.item - 1));
    }
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would never end. The pass covers 65,536 groups with six elements, 393,216 keys in all.
    for (unsigned group = 0; group <= 0xFFFF; ++group) {
        for (const std::uint16_t element : {0x0000, 0x0010, 0x0100, 0x3000, 0xE000, 0xFFFF}) {
            const auto g = static_cast<std::uint16_t>(group);
            // Stopping at the first disagreement keeps one broken rule from printing a message for
            // each of these keys.
            ASSERT_EQ(dict().indexOfTag(g, element), runSearchIndexOfTag(dict(), g, element)) << keyText(g, element);
        }
    }
    std::set<std::uint16_t> groups;
    for (const DICOMDict::TagGroup& run : dict().tagGroups()) {
        // For a single group the range ends are 0, so 0 enters the set and is tested with every
        // element too. The overlay run adds its two ends; the groups between them are covered by
        // the loop above, with its six elements only.
        groups.insert({run.group, run.groupLow, run.groupHigh});
    }
    for (const std::uint16_t group : groups) {
        for (const std::uint16_t element : elements) {
            ASSERT_EQ(dict().indexOfTag(group, element), runSearchIndexOfTag(dict(), group, element))
                << keyText(group, element);
        }
    }
}
