/*
 * Checks that an anonymized copy carries over neither text hidden in the 128-byte preamble nor,
 * when the birth date is anonymized, the time of birth (0010,0032). Each test plants this data in
 * a copy of a source image, runs a save-only pass on it and then examines the written file, both
 * as raw bytes and through dcmdump. The planted data has to be confirmed in the source first,
 * since its absence from the output proves something only then.
 */
#include "AnonymizerFixtures.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>

namespace {

// At 29 characters this fits well inside the 128-byte preamble, so writing it at offset 0 leaves
// the DICM marker alone.
const std::string leakyPreamble = "LEAKY^PERSON LEAK123 19671231";

// A copy of the source with a time of birth and, when it has a preamble, identity in it: what
// some writers put there (a vendor's header, the patient's name).
std::filesystem::path leakySource(const std::filesystem::path& source, const TempFolder& folder) {
    const auto path = folder.path() / ("leaky-" + source.filename().string());
    std::filesystem::copy_file(source, path);
    // The option -nb stops dcmodify from leaving a backup file beside the copy.
    const CommandResult modified = runTool("dcmodify", {"-nb", "-i", "(0010,0032)=081500", path.string()});
    EXPECT_EQ(modified.exitCode, 0) << modified.output;
    // Opening for both reading and writing overwrites bytes in place; opening for writing alone
    // would empty the file.
    if (readBytes(path).size() > 132) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.write(leakyPreamble.data(), static_cast<std::streamsize>(leakyPreamble.size()));
    }
    return path;
}

// The field birthTimeKept is what the output must show. In the table it is false exactly where
// wizAnonDOB is set to true, whatever wizKeepBY says: keeping the year does not keep the time.
struct BirthCase {
    const char* label;
    std::function<void(RunSettings&)> set;
    bool birthTimeKept;
};

std::vector<BirthCase> birthCases() {
    return {
        {"NoBirthDateAnswer", [](RunSettings&) {}, true},
        {"BirthDateKept", [](RunSettings& s) { s.rewrite.wizAnonDOB = false; }, true},
        {"BirthDateAnonymized",
         [](RunSettings& s) {
             s.rewrite.wizAnonDOB = true;
             s.rewrite.wizKeepBY = false;
         },
         false},
        {"BirthYearKept",
         [](RunSettings& s) {
             s.rewrite.wizAnonDOB = true;
             s.rewrite.wizKeepBY = true;
         },
         false},
        {"EveryOptionButBirthDate",
         [](RunSettings& s) {
             s.rewrite.anonImageDates = true;
             s.rewrite.removePhysician = true;
             s.rewrite.removePatientDemog = true;
             s.rewrite.removeAllSQTags = true;
         },
         true},
    };
}

void PrintTo(const BirthCase& birth, std::ostream* out) {
    *out << birth.label;
}

std::filesystem::path savedCopy(const std::filesystem::path& source, const std::function<void(RunSettings&)>& set,
                                const TempFolder& out) {
    // The case's options are applied after chooseSaveOnly, so the harness cannot overwrite them
    // before the run.
    RunHarness harness;
    harness.scan({source});
    harness.chooseSaveOnly(out.path(), "Case", "C");
    set(harness.settings);
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    EXPECT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    // An empty path stands for anything but exactly one written file. Callers assert on it before
    // they read the copy.
    return files.size() == 1 ? files[0] : std::filesystem::path();
}

class PreambleAndBirthTime : public testing::TestWithParam<std::tuple<std::string, BirthCase>> {};

TEST_P(PreambleAndBirthTime, CopyHasAZeroPreambleAndTheBirthTimeGoesWithTheBirthDate) {
    const auto& [sourceName, birth] = GetParam();
    const TempFolder work;
    const auto source = leakySource(SourceImages::get()[sourceName].path, work);
    ASSERT_EQ(dcmdumpOf(source).lines.count("(0010,0032)"), 1u);
    const TempFolder out;
    const auto written = savedCopy(source, birth.set, out);
    ASSERT_FALSE(written.empty());

    const auto bytes = readBytes(written);
    ASSERT_GE(bytes.size(), 132u);
    // A file with a preamble has 128 free bytes followed by the marker DICM in bytes 128 to 131,
    // which is why at least 132 bytes are needed above.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 128, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");
    // The planted text is searched for in the whole output, not just in the preamble. The 16 bytes
    // compared afterwards are the 4-byte marker and the 12-byte group length element that opens
    // the file meta group.
    const auto sourceBytes = readBytes(source);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), leakyPreamble.begin(), leakyPreamble.end()), bytes.end());
    // Only the preamble was overwritten: the marker and the file meta group follow as before.
    EXPECT_TRUE(std::equal(sourceBytes.begin() + 128, sourceBytes.begin() + 144, bytes.begin() + 128));

    const DumpResult after = dcmdumpOf(written);
    ASSERT_TRUE(after.clean) << after.text;
    EXPECT_EQ(after.lines.count("(0010,0032)"), birth.birthTimeKept ? 1u : 0u);
    if (birth.birthTimeKept) {
        // Compares the whole dump line, so a kept time must have the same value and length as in
        // the source.
        EXPECT_EQ(after.lines.at("(0010,0032)"), dcmdumpOf(source).lines.at("(0010,0032)"));
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, PreambleAndBirthTime,
                         testing::Combine(testing::Values("ct", "ctImplicit", "ctBig", "ctJpeg"),
                                          testing::ValuesIn(birthCases())),
                         [](const auto& info) {
                             // Joins source and label into names such as ctBirthYearKept.
                             // GoogleTest takes only letters, digits and underscores here.
                             return std::get<0>(info.param) + std::string(std::get<1>(info.param).label);
                         });

// A file without a preamble gets none: its copy starts with its first element, as the source
// does.
TEST(PreambleAndBirthTime, HeaderlessCopyStaysHeaderlessAndLosesTheBirthTime) {
    const TempFolder work;
    const auto withTime = leakySource(SourceImages::get()["ct"].path, work);
    const auto headerless = work.path() / "headerless.dcm";
    // The option -F writes the bare data set without preamble and meta header, and +ti selects
    // implicit little endian.
    const CommandResult converted = runTool("dcmconv", {"-F", "+ti", withTime.string(), headerless.string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const TempFolder out;
    const auto written = savedCopy(
        headerless, [](RunSettings& s) { s.rewrite.wizAnonDOB = true; }, out);
    ASSERT_FALSE(written.empty());

    const auto bytes = readBytes(written);
    const auto sourceBytes = readBytes(headerless);
    // In implicit encoding an element starts with a 4-byte tag and a 4-byte length, so these 8
    // bytes are the complete head of the first element.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_TRUE(std::equal(sourceBytes.begin(), sourceBytes.begin() + 8, bytes.begin()));
    EXPECT_EQ(dcmdumpOf(written).lines.count("(0010,0032)"), 0u);
}

}  // namespace
