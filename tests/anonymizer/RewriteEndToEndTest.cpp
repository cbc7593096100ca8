/*
 * Runs the whole anonymization in save-only mode and compares dcmdump's view of the output with
 * that of the source. Option sets are combined with sources in several encodings, and each
 * combination must write one file with the new name and ID, drop what its options remove, change
 * what they change and leave the source's other elements as they were. A further test covers a
 * source without patient elements. The options have to be set before the run starts, because they
 * decide what it writes.
 */
#include "AnonymizerFixtures.h"
#include "GroupLengths.h"

#include "support/TempFolder.h"
#include "dicom/PatientInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// A tag in removed must be gone and a tag in values must have that text. Source tags in neither
// must have the same dump line as before, apart from group lengths and the new name and ID.
struct OptionCase {
    const char* label;
    std::function<void(RunSettings&)> set;
    std::set<std::string> removed;
    std::map<std::string, std::string> values;  // tag to the dump's value text
};

// Elements every output loses whatever the options: private ones (not in the
// dictionary) and the identifying list.
const std::set<std::string> alwaysRemoved = {"(0009,0010)", "(0009,1001)", "(0010,1000)"};

std::vector<OptionCase> optionCases() {
    return {
        {"Defaults",
         [](RunSettings&) {},
         alwaysRemoved,
         {{"(0008,0020)", "[20200315]"}, {"(0010,0030)", "[19750612]"}, {"(0010,1010)", "[044Y]"}}},
        {"EveryRemovalAndDateOption",
         [](RunSettings& settings) {
             settings.rewrite.anonImageDates = true;
             settings.rewrite.removePhysician = true;
             settings.rewrite.removePatientDemog = true;
             settings.rewrite.wizAnonDOB = true;
             settings.rewrite.wizKeepBY = false;
         },
         {"(0009,0010)", "(0009,1001)", "(0010,1000)", "(0008,0080)", "(0008,0090)", "(0010,0040)", "(0010,2160)",
          "(0010,1010)"},
         {{"(0008,0020)", "[19000101]"},
          {"(0008,0021)", "[19000101]"},
          {"(0008,0022)", "[19000101]"},
          // Only 8-byte dates are replaced.
          {"(0008,0023)", "[2020.03.18]"},
          {"(0010,0030)", "[19000101]"}}},
        {"KeepBirthYear",
         [](RunSettings& settings) {
             // Only the year survives: 19750612 becomes 19750101, and the age stays.
             settings.rewrite.wizAnonDOB = true;
             settings.rewrite.wizKeepBY = true;
         },
         alwaysRemoved,
         {{"(0010,0030)", "[19750101]"}, {"(0010,1010)", "[044Y]"}}},
        {"BirthDateWithoutKeepYearAnswerKeepsAge",
         [](RunSettings& settings) { settings.rewrite.wizAnonDOB = true; },
         alwaysRemoved,
         {{"(0010,0030)", "[19000101]"}, {"(0010,1010)", "[044Y]"}}},
        {"KeepNonStandardDropSequences",
         [](RunSettings& settings) {
             // With this switched off the private (0009,xxxx) elements stay, so the case lists its
             // removed tags itself instead of using alwaysRemoved.
             settings.rewrite.removeNonStandard = false;
             settings.rewrite.removeAllSQTags = true;
         },
         // The sequence's delimiter line in the dump goes with it.
         {"(0010,1000)", "(0008,1140)", "(fffe,e0dd)"},
         {}},
    };
}

// Cuts the value out of a dump line. The tag takes 11 characters and the two-letter type 2, each
// followed by a space, so the value starts at 15. For "(0010,0010) PN [Case1]     #   6, 1" it
// returns "[Case1]": the text up to the # without its trailing spaces. The line must have at least
// 15 characters, or substr throws.
std::string valueOf(const std::string& line) {
    const std::size_t start = 15;
    const std::size_t end = line.find('#');
    std::string value = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

void PrintTo(const OptionCase& option, std::ostream* out) {
    *out << option.label;
}

class SaveOnlyOptions : public testing::TestWithParam<std::tuple<std::string, OptionCase>> {};

TEST_P(SaveOnlyOptions, OutputCarriesTheNewIdentityAndKeepsEveryOtherElement) {
    const auto& [sourceName, option] = GetParam();
    const SourceImage& source = SourceImages::get()[sourceName];
    RunHarness harness;
    const TempFolder out;
    harness.scan({source.path});
    // The number is appended to both the name and the ID, which gives Case1 and C1. The output
    // folder is named after the new name.
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    option.set(harness.settings);
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;

    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], out.path() / "Case1" / "0000-0001.dcm");
    const DumpResult before = dcmdumpOf(source.path);
    const DumpResult after = dcmdumpOf(files[0]);
    ASSERT_TRUE(after.clean) << after.text;
    EXPECT_EQ(valueOf(after.lines.at("(0010,0010)")), "[Case1]");
    // DICOM values have an even length, so the five characters of Case1 are stored as six. The
    // dump shows this length and then the number of values.
    EXPECT_NE(after.lines.at("(0010,0010)").find("#   6, 1"), std::string::npos) << "padded to 6 bytes";
    EXPECT_EQ(valueOf(after.lines.at("(0010,0020)")), "[C1]");
    for (const auto& [tag, value] : option.values) {
        ASSERT_TRUE(after.lines.count(tag)) << tag;
        EXPECT_EQ(valueOf(after.lines.at(tag)), value) << tag;
    }
    // Group lengths are checked against the bytes below; those other than the
    // file meta group's are not in the dictionary.
    const auto isGroupLength = [](const std::string& tag) { return tag.substr(5) == ",0000)"; };
    // Removing or changing elements alters the size of their group, so a length copied from the
    // source could be wrong. Comparing dump lines would not reveal that, hence the separate check.
    expectGroupLengthsHold(files[0]);
    const bool nonStandardDropped = harness.settings.rewrite.removeNonStandard;
    const std::set<std::string> changed = {"(0010,0010)", "(0010,0020)"};
    for (const auto& tag : before.order) {
        if (isGroupLength(tag)) {
            // The file meta group's length must always be there. The other group lengths count as
            // non-standard elements and survive only when removeNonStandard is off.
            EXPECT_EQ(after.lines.count(tag), tag == "(0002,0000)" || !nonStandardDropped ? 1u : 0u) << tag;
        } else if (option.removed.count(tag)) {
            EXPECT_EQ(after.lines.count(tag), 0u) << tag << " should be gone";
        } else if (!changed.count(tag) && !option.values.count(tag)) {
            ASSERT_TRUE(after.lines.count(tag)) << tag << " should be kept";
            // Compares the complete dump line, which covers type, value and length and not just
            // the presence of the tag.
            EXPECT_EQ(after.lines.at(tag), before.lines.at(tag));
        }
    }
    // The dump may shorten long values, so the pixels are decoded from both files and compared on
    // their own.
    EXPECT_EQ(dcmtkPixels(files[0]), dcmtkPixels(source.path));
}

INSTANTIATE_TEST_SUITE_P(Encodings, SaveOnlyOptions,
                         testing::Combine(testing::Values("ct", "ctImplicit", "ctBig", "ctGroups", "ctImplicitGroups",
                                                          "ctBigGroups", "ctNoMetaLength"),
                                          testing::ValuesIn(optionCases())),
                         [](const auto& info) {
                             return std::get<0>(info.param) + std::string(std::get<1>(info.param).label);
                         });

// The run has to insert the name and ID here instead of replacing existing values.
TEST(SaveOnlyRun, MissingPatientElementsAreWrittenWithTheNewValues) {
    const SourceImage& source = SourceImages::get()["noPatient"];
    RunHarness harness;
    const TempFolder out;
    harness.scan({source.path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 1u);
    const DumpResult after = dcmdumpOf(files[0]);
    ASSERT_TRUE(after.clean) << after.text;
    EXPECT_EQ(valueOf(after.lines.at("(0010,0010)")), "[Case1]");
    EXPECT_EQ(valueOf(after.lines.at("(0010,0020)")), "[C1]");
    // DICOM requires elements in ascending tag order. The inserted name must be followed directly
    // by the ID and then by the birth date (0010,0030), so adding them at the end of the file
    // would fail.
    const auto name = std::find(after.order.begin(), after.order.end(), "(0010,0010)");
    ASSERT_NE(name, after.order.end());
    EXPECT_EQ(*(name + 1), "(0010,0020)");
    EXPECT_EQ(*(name + 2), "(0010,0030)");
}

}  // namespace
