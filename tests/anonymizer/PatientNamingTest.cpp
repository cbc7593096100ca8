/*
 * Checks how patients get new names and IDs, and how studies get timepoint letters. Numbering runs
 * in a fixed order: the start text is parsed to an optional number, a digit width is worked out
 * from the patient count and that number, a list of zero-based offsets is built, and each offset
 * yields one identity, padded to even length only at the end. Research patterns and timepoint
 * letters are separate paths. Randomness is passed in as a function, so a test can use a fixed
 * picker for repeatable runs or the system source to check properties that must hold for any
 * shuffle. The tests share no state.
 */
#include "anonymizer/PatientNaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace {

// A "random" source that always picks the first candidate, so shuffles are repeatable.
std::size_t pickFirst(std::size_t) {
    // Index 0 is valid for any non-empty range, so the bound passed in can be ignored.
    return 0;
}

// One row of the numbering table. The label becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores. names and ids need one entry per patient, because
// the test indexes both with the same counter.
struct NumberingCase {
    const char* label;
    NamingMode mode;
    std::string baseName;
    std::string baseID;
    std::string startText;
    std::int64_t patients;
    std::vector<std::string> names;  // after padding
    std::vector<std::string> ids;    // after padding
};

class NumberingTable : public testing::TestWithParam<NumberingCase> {};

TEST_P(NumberingTable, NamesEveryPatientAsTheModeSays) {
    const NumberingCase& c = GetParam();
    const NamingBase base{c.mode, c.baseName, c.baseID, PatientNaming::parseStartNumber(c.startText)};
    // One width serves the whole batch, so it has to be known before the first identity is built.
    const int digits = PatientNaming::digitCount(c.patients, base.startNumber);
    const auto list = PatientNaming::numberList(static_cast<std::size_t>(c.patients), false, pickFirst);
    // Stops the test on a length mismatch, before the loop indexes the expected values.
    ASSERT_EQ(c.names.size(), list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto identity = PatientNaming::newIdentity(base, list[k], digits);
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(PatientNaming::padToEven(identity->name), c.names[k]) << "patient " << k;
        EXPECT_EQ(PatientNaming::padToEven(identity->id), c.ids[k]) << "patient " << k;
    }
}

// The width allows for start plus count: nine patients from 1 give 10, hence two digits and "P01",
// although the last number is 9. Two patients from 9 give 11, hence "Case09". A minus sign goes
// before the zeros, as in "N-03". Without a start number, save-only and research keep the bases
// unchanged; research also leaves an empty base empty, where save-only writes the bare number.
INSTANTIATE_TEST_SUITE_P(
    Modes, NumberingTable,
    testing::Values(
        NumberingCase{"SaveOnlyPadsOddNames",
                      NamingMode::saveOnly,
                      "Case",
                      "C",
                      "1",
                      3,
                      {"Case1 ", "Case2 ", "Case3 "},
                      {"C1", "C2", "C3"}},
        NumberingCase{"SaveOnlyEmptyBasesGiveTheBareNumber",
                      NamingMode::saveOnly,
                      "",
                      "",
                      "0",
                      12,
                      {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"},
                      {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"}},
        NumberingCase{"NinePatientsFromOneTakeTwoDigits",
                      NamingMode::saveOnly,
                      "P",
                      "",
                      "1",
                      9,
                      {"P01 ", "P02 ", "P03 ", "P04 ", "P05 ", "P06 ", "P07 ", "P08 ", "P09 "},
                      {"01", "02", "03", "04", "05", "06", "07", "08", "09"}},
        NumberingCase{"SaveOnlyWithoutStartKeepsTheBases",
                      NamingMode::saveOnly,
                      "Anon",
                      "X1",
                      "",
                      2,
                      {"Anon", "Anon"},
                      {"X1", "X1"}},
        NumberingCase{
            "SaveOnlyStartWithBlanksIsNoNumber", NamingMode::saveOnly, "Anon", "X1", " 4", 1, {"Anon"}, {"X1"}},
        NumberingCase{
            "NegativeStartKeepsItsSign", NamingMode::saveOnly, "N", "", "-3", 2, {"N-03", "N-02"}, {"-03 ", "-02 "}},
        NumberingCase{"ResearchEmptyBaseStaysEmpty",
                      NamingMode::research,
                      "Study",
                      "",
                      "5",
                      3,
                      {"Study5", "Study6", "Study7"},
                      {"", "", ""}},
        NumberingCase{"ResearchWithoutStartKeepsTheBases", NamingMode::research, "R", "RID", "", 1, {"R "}, {"RID "}},
        NumberingCase{"SecondOpinionGivesEveryPatientTheStart",
                      NamingMode::secondOpinion,
                      "Case",
                      "ID",
                      "9",
                      2,
                      {"Case09", "Case09"},
                      {"ID09", "ID09"}},
        NumberingCase{"NeitherUploadNorSaveNamesNothing", NamingMode::none, "x", "y", "1", 1, {""}, {""}}),
    [](const testing::TestParamInfo<NumberingCase>& info) { return info.param.label; });

// Second opinion gives every patient the start number itself, so without one there is no identity
// at all, unlike the modes that fall back to the bases.
TEST(PatientNaming, SecondOpinionWithoutANumberCannotName) {
    const NamingBase base{NamingMode::secondOpinion, "Case", "ID", PatientNaming::parseStartNumber("abc")};
    EXPECT_FALSE(PatientNaming::newIdentity(base, 0, 1).has_value());
}

// The whole text has to be the number: a blank, a fraction or a second sign gives no value rather
// than a partial parse. The limits are tested on both sides, since one above the largest 64-bit
// value must be refused and not wrapped.
TEST(PatientNaming, StartNumberAcceptsOnlyASignedDecimalThatFits) {
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"12", 12},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatientNaming::parseStartNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The largest start plus offset 1 no longer fits a signed 64-bit integer, yet its exact digits are
// expected. The smallest value is the matching trap for formatting, because its magnitude has no
// positive signed counterpart.
TEST(PatientNaming, HugeStartsDoNotOverflow) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(PatientNaming::digitCount(2, max), 19);
    const NamingBase base{NamingMode::saveOnly, "", "", max};
    EXPECT_EQ(PatientNaming::newIdentity(base, 1, 19)->name, "9223372036854775808");
    EXPECT_EQ(PatientNaming::formatNumber(std::numeric_limits<std::int64_t>::min(), 1), "-9223372036854775808");
}

TEST(PatientNaming, ShuffledNumbersAreAPermutation) {
    const auto list = PatientNaming::numberList(50, true, PatientNaming::systemRandom());
    std::set<std::int64_t> seen(list.begin(), list.end());
    // Fifty distinct integers with smallest 0 and largest 49 can only be 0 to 49, so these three
    // checks prove the permutation without depending on the order.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 49);
}

TEST(PatientNaming, ResearchPatternsFillNameAndID) {
    ResearchNaming naming;
    naming.newNamePattern = "S-%visit%-%repeat%";
    naming.newIdPattern = "%site%-%visit%";
    naming.patterns = {{"%site%", "07"}};
    naming.hasVisits = true;
    naming.visitText = "3";
    naming.startSequenceChoice = true;
    naming.sequenceNumberText = "2";
    const NewIdentity identity = PatientNaming::researchIdentity(naming);
    // The pattern gives "S-3-2", five characters, so padding adds one blank; researchIdentity
    // itself returns the text unpadded.
    EXPECT_EQ(PatientNaming::padToEven(identity.name), "S-3-2 ");
    EXPECT_EQ(identity.id, "07-3");

    // The visit and sequence texts are still set, which shows that the flags, not the texts,
    // decide whether the placeholders are filled.
    naming.hasVisits = false;
    naming.startSequenceChoice = false;
    const NewIdentity withoutSteps = PatientNaming::researchIdentity(naming);
    EXPECT_EQ(withoutSteps.name, "S-%visit%-%repeat%");
}

// Name: "%a%%ab%" becomes "%ab%%ab%" and then "XX". ID: "aaa" is scanned from the left without
// overlap, so the first "aa" becomes "b" and the last "a" stays. Reordering the patterns can
// therefore change the result.
TEST(PatientNaming, OverlappingPatternKeysApplyInOrder) {
    ResearchNaming naming;
    naming.newNamePattern = "%a%%ab%";
    naming.newIdPattern = "aaa";
    // The first key's value holds the second key: applied one after the other,
    // the second replacement sees it.
    naming.patterns = {{"%a%", "%ab%"}, {"%ab%", "X"}, {"aa", "b"}};
    const NewIdentity identity = PatientNaming::researchIdentity(naming);
    EXPECT_EQ(identity.name, "XX");
    EXPECT_EQ(identity.id, "ba");
}

// An empty key is found at every position, so replacing it needs its own rule: the text comes back
// as it was.
TEST(PatientNaming, EmptyPatternKeyChangesNothing) {
    EXPECT_EQ(PatientNaming::replaceAll("abc", "", "x"), "abc");
}

// There is no zero letter: 26 single letters take indexes 0 to 25 and 676 pairs take 26 to 701, so
// 702 starts the triples.
TEST(PatientNaming, TimepointLabelsRunPastZ) {
    EXPECT_EQ(PatientNaming::timepointLabel(0), "A");
    EXPECT_EQ(PatientNaming::timepointLabel(25), "Z");
    EXPECT_EQ(PatientNaming::timepointLabel(26), "AA");
    EXPECT_EQ(PatientNaming::timepointLabel(27), "AB");
    EXPECT_EQ(PatientNaming::timepointLabel(701), "ZZ");
    EXPECT_EQ(PatientNaming::timepointLabel(702), "AAA");
}

// The result runs parallel to the input, with an empty entry for a study that isn't exported.
// Sharing a date with an exported study doesn't earn a label in this mode.
TEST(PatientNaming, TimepointsByStudyLabelOnlyExportedStudies) {
    const std::vector<TimepointStudy> studies = {{"20200101", true}, {"20200101", false}, {"20210101", true}};
    const auto labels = PatientNaming::assignTimepoints(studies, TimepointMode::byStudy, pickFirst);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_FALSE(labels[1].has_value());
    ASSERT_TRUE(labels[0] && labels[2]);
    // Compared as a set, because which study gets which letter depends on the shuffle.
    EXPECT_EQ(std::set<std::string>({*labels[0], *labels[2]}), (std::set<std::string>{"A", "B"}));
}

TEST(PatientNaming, TimepointsByDateShareALetterPerDate) {
    const std::vector<TimepointStudy> studies = {
        {"20200101", true}, {"20210101", true}, {"20200101", true}, {"20210101", false}, {"19990101", false}};
    // The order is random here, so the checks are repeated over several shuffles.
    for (int round = 0; round < 20; ++round) {
        const auto labels =
            PatientNaming::assignTimepoints(studies, TimepointMode::byDate, PatientNaming::systemRandom());
        ASSERT_TRUE(labels[0] && labels[1] && labels[2] && labels[3]);
        EXPECT_EQ(*labels[0], *labels[2]);
        EXPECT_EQ(*labels[1], *labels[3]);  // not exported, but its date is
        EXPECT_NE(*labels[0], *labels[1]);
        EXPECT_EQ(std::set<std::string>({*labels[0], *labels[1]}), (std::set<std::string>{"A", "B"}));
        EXPECT_FALSE(labels[4].has_value());  // its date belongs to no exported study
    }
}

TEST(PatientNaming, MoreThanTwentySixStudiesGetDistinctLabels) {
    for (const auto mode : {TimepointMode::byStudy, TimepointMode::byDate}) {
        std::vector<TimepointStudy> studies;
        for (int i = 0; i < 30; ++i) {
            // Yields 30 different date strings, so both modes need 30 labels; only their being
            // distinct matters.
            studies.push_back({"2020" + std::to_string(1000 + i), true});
        }
        const auto labels = PatientNaming::assignTimepoints(studies, mode, PatientNaming::systemRandom());
        std::set<std::string> distinct;
        for (const auto& label : labels) {
            ASSERT_TRUE(label.has_value());
            distinct.insert(*label);
        }
        EXPECT_EQ(distinct.size(), 30u);
        // Thirty labels are indexes 0 to 29, and index 29 is "AD", so the letters carry on after
        // "Z" without a gap.
        EXPECT_TRUE(distinct.count("A") && distinct.count("Z") && distinct.count("AD"));
    }
}

// The backslash separates the values of an element: a name holding one is read as two.
TEST(PatientNaming, ABackslashOrACharacterOutsidePrintableAsciiCannotBeWritten) {
    // refused holds the first offending character as a whole, so a two-byte UTF-8 letter is
    // reported with both bytes; no value means the text can be written. The text with a zero byte
    // is built with an explicit length, as it would otherwise end at that byte.
    const struct {
        std::string text;
        std::optional<std::string> refused;
    } cases[] = {
        {"Doe^John 1-(x)~/|", std::nullopt},
        {"", std::nullopt},
        {"\\Doe", "\\"},
        {"Doe\\John", "\\"},
        {"ID2\\", "\\"},
        {"Zo\xC3\xAB\\2", "\xC3\xAB"},
        {"Doe\\Zo\xC3\xAB", "\\"},
        {std::string("Ann\0Lee", 7), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatientNaming::firstUnwritable(c.text), c.refused) << c.text;
    }
}

// Trimming comes first so that old padding doesn't end up before the letter: "Case1 " becomes
// "Case1A", already even, while "Bo" becomes "BoC" and gets a new blank. The no-break space is
// trimmed too, as a two-byte character.
TEST(PatientNaming, TimepointNameTrimsThePaddedNameAndPadsAgain) {
    EXPECT_EQ(PatientNaming::timepointName("Ann ", "B"), "AnnB");
    EXPECT_EQ(PatientNaming::timepointName("Case1 ", "A"), "Case1A");
    EXPECT_EQ(PatientNaming::timepointName("\n Bo\t", "C"), "BoC ");
    EXPECT_EQ(PatientNaming::timepointName("\xC2\xA0Zoe\xC2\xA0", "A"), "ZoeA");
}

}  // namespace
