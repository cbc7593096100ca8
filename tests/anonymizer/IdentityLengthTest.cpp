/*
 * Tests the 64-character limit on new patient names and IDs, at the limit and one past it, for
 * several ways of choosing the new identity. Each case scans two images, sets up its naming
 * through chooseNaming and runs one pass that saves to a temporary folder. A case with a refusal
 * text must leave no file and no upload, and must state that text in the report. The other cases
 * read the written names and IDs back with dcmdump and compare them as sets.
 */
#include "AnonymizerFixtures.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The route by which the new identity reaches the run; chooseNaming fills different settings for
// each.
enum class Naming { typed, research, secondOpinion, studyPattern };

// One row of the table. A non-empty refusal means the run must not start, and then names and ids
// stay empty.
struct LengthCase {
    const char* label;
    Naming naming;
    std::string name;
    std::string id;
    // The typed start number, the case number or the pattern's repeat number, depending on the
    // naming; empty means no number is added.
    std::string start;
    // Scans a second study of the same patient instead of a second patient.
    bool timepoints = false;
    // The names and IDs written, without their pad blank; none when the run is refused.
    std::set<std::string> names;
    // A set, so two files that share an ID count as one entry.
    std::set<std::string> ids;
    std::string refusal;
};

std::string text(char c, std::size_t count) {
    return std::string(count, c);
}

// Lengths are built so that the added digits or letters decide the outcome. With 62 characters,
// the numbers 09 and 10 still fit in 64; with 63, the same two digits make 65.
std::vector<LengthCase> lengthCases() {
    // Leaves room for exactly one more character.
    const std::string name63 = text('N', 63);
    const std::string id63 = text('I', 63);
    return {
        // Two patients from 1: one digit each.
        {"TypedWithNumberAtTheLimit",
         Naming::typed,
         name63,
         id63,
         "1",
         false,
         {name63 + "1", name63 + "2"},
         {id63 + "1", id63 + "2"},
         ""},
        {"TypedNameWithNumberOnePast",
         Naming::typed,
         name63 + "N",
         "C",
         "1",
         false,
         {},
         {},
         "the new patient name is too long for the images (65 characters with its sequence number; at most 64 in "
         "each part between = signs can be written)"},
        // Two patients from 9 count to 11: every number gets two digits.
        {"DigitsOfTheCountCounted",
         Naming::typed,
         text('N', 62),
         "C",
         "9",
         false,
         {text('N', 62) + "09", text('N', 62) + "10"},
         {"C09", "C10"},
         ""},
        {"DigitsOfTheCountCountedOnePast",
         Naming::typed,
         name63,
         "C",
         "9",
         false,
         {},
         {},
         "the new patient name is too long for the images (65 characters with its sequence number; at most 64 in "
         "each part between = signs can be written)"},
        {"TypedWithoutNumberAtTheLimit",
         Naming::typed,
         name63 + "N",
         id63 + "I",
         "",
         false,
         {name63 + "N"},
         {id63 + "I"},
         ""},
        {"TypedIdOnePast",
         Naming::typed,
         "Case",
         id63 + "II",
         "",
         false,
         {},
         {},
         "the new patient ID is too long for the images (65 characters; at most 64 can be written)"},
        // A person name counts each component group on its own.
        {"NameGroupsAtTheLimit",
         Naming::typed,
         text('A', 64) + "=" + text('B', 64),
         "C",
         "",
         false,
         {text('A', 64) + "=" + text('B', 64)},
         {"C"},
         ""},
        {"NameGroupOnePast",
         Naming::typed,
         text('A', 10) + "=" + text('B', 65),
         "C",
         "",
         false,
         {},
         {},
         "the new patient name is too long for the images (65 characters; at most 64 in each part between = signs "
         "can be written)"},
        {"ResearchAtTheLimit",
         Naming::research,
         name63,
         id63,
         "1",
         false,
         {name63 + "1", name63 + "2"},
         {id63 + "1", id63 + "2"},
         ""},
        {"ResearchIdOnePast",
         Naming::research,
         "Res",
         id63 + "I",
         "1",
         false,
         {},
         {},
         "the new patient ID is too long for the images (65 characters with its sequence number; at most 64 can be "
         "written)"},
        // The portal's name with the case number, the same for every patient.
        {"SecondOpinionAtTheLimit", Naming::secondOpinion, name63, id63, "5", false, {name63 + "5"}, {id63 + "5"}, ""},
        {"SecondOpinionOnePast",
         Naming::secondOpinion,
         name63 + "N",
         "SO",
         "5",
         false,
         {},
         {},
         "the new patient name is too long for the images (65 characters with its sequence number; at most 64 in "
         "each part between = signs can be written)"},
        // The study's pattern "P<key>-<repeat>" with a 60-character key value: the repeat number decides.
        {"StudyPatternAtTheLimit",
         Naming::studyPattern,
         "",
         "",
         "12",
         false,
         {"P" + text('K', 60) + "-12"},
         {"P" + text('K', 60) + "-12"},
         ""},
        {"StudyPatternOnePast",
         Naming::studyPattern,
         "",
         "",
         "123",
         false,
         {},
         {},
         "the new patient name is too long for the images (65 characters; at most 64 in each part between = signs "
         "can be written)"},
        // One patient with two studies: its number and a timepoint letter follow the name.
        {"TimepointAtTheLimit",
         Naming::typed,
         text('N', 62),
         "C",
         "1",
         true,
         {text('N', 62) + "1A", text('N', 62) + "1B"},
         {"C1"},
         ""},
        {"TimepointOnePast",
         Naming::typed,
         name63,
         "C",
         "1",
         true,
         {},
         {},
         "the new patient name is too long for the images (65 characters with its sequence number and timepoint "
         "letters; at most 64 in each part between = signs can be written)"},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.label;
}

// DICOM pads text to even length with a blank, which would make an odd-length value differ from
// the expected one.
std::string rightTrimmed(std::string value) {
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

// The element's whole value as DCMTK reads it, without its pad blank.
std::string valueIn(const std::filesystem::path& file, const std::string& tag) {
    // Without +L, dcmdump shortens long values, and the lengths tested here would be lost.
    const std::string line = runTool("dcmdump", {"+L", "+P", tag, file.string()}).output;
    // The first opening and the last closing bracket are used, so brackets within the value
    // survive. A line without them gives an empty string.
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : rightTrimmed(line.substr(open + 1, close - open - 1));
}

// Needs destURL to be set already, because the typed route reads it. The other routes switch
// sending on as well, so those runs both save and upload.
void chooseNaming(RunHarness& harness, const LengthCase& c) {
    RunSettings& settings = harness.settings;
    if (c.naming == Naming::typed) {
        harness.chooseSaveOnly(settings.destURL.value(), c.name, c.id, c.start);
        return;
    }
    settings.send = true;
    settings.wizUsername = "user";
    settings.wizPassword = "secret";
    if (c.naming == Naming::studyPattern) {
        settings.sendReason = 1;
        ResearchStudy study;
        study.uploadUrl = "studies/trial/upload";
        // With a key of 60 letters, the repeat number 12 gives 1 + 60 + 1 + 2 = 64 characters, and
        // 123 gives 65.
        study.newNamePattern = "P%key%-%repeat%";
        study.newIdPattern = "P%key%-%repeat%";
        study.startSequenceChoice = true;
        settings.researchStudies = {study};
        // The patient supplies the text that replaces %key% in both patterns.
        settings.researchPatients = {ResearchPatient{"42", "Patient 42", {{"%key%", text('K', 60)}}}};
        settings.researchStudy = 0;
        settings.wizSelectedPatient = 1;
        // Becomes the %repeat% part of the pattern.
        settings.wizSequenceNumber = c.start;
        return;
    }
    settings.sendReason = c.naming == Naming::research ? 3 : 2;
    settings.wizCaseNumber = c.start;
    // Here name, ID and number come from the harness's texts, not from typed settings.
    harness.texts = {c.name, c.id, c.start};
}

class NewIdentityLength : public testing::TestWithParam<LengthCase> {};

// The limit is written; one past it, the run starts no file and says which field and limit.
TEST_P(NewIdentityLength, LimitIsWrittenAndOnePastRefusedBeforeAnyFile) {
    const LengthCase& c = GetParam();
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    // Two images in every case: either two patients, or one patient with two studies when
    // timepoints are tested.
    harness.scan({sources["ct"].path, sources[c.timepoints ? "ctOtherStudy" : "otherPatient"].path});
    harness.settings.save = true;
    // Must come before chooseNaming, which reads the folder back.
    harness.settings.destURL = out.path();
    harness.settings.setTimepoints = c.timepoints;
    chooseNaming(harness, c);
    int uploads = 0;
    // Takes the place of the server: it accepts everything and counts, so a refused run can be
    // shown to have sent nothing.
    const UploadSender accept = [&uploads](const UploadRequest&, std::span<const std::uint8_t>) {
        ++uploads;
        return UploadOutcome::accepted;
    };
    AnonymizationRun run(harness.tree, harness.observer, accept, "http://127.0.0.1:1");
    const bool passed = harness.pass(run, false);
    const auto files = filesUnder(out.path());

    // A refusal has to come before any output, so the folder and the upload count are checked as
    // well as the result.
    if (!c.refusal.empty()) {
        EXPECT_FALSE(passed);
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(uploads, 0);
        // The line break in the searched text proves that the reason ends there, with nothing
        // added.
        EXPECT_NE(harness.observer->report.find("The run could not start: " + c.refusal + "\n"), std::string::npos)
            << harness.observer->report;
        return;
    }
    ASSERT_TRUE(passed) << harness.observer->report;
    // Both images are written even where they share one name, as in the second opinion cases.
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> names;
    std::set<std::string> ids;
    std::set<std::string> folders;
    for (const auto& file : files) {
        const DumpResult dump = dcmdumpOf(file);
        EXPECT_TRUE(dump.clean) << dump.text;
        names.insert(valueIn(file, "0010,0010"));
        ids.insert(valueIn(file, "0010,0020"));
        // The parent folder's name is collected to show that different names do not end up in one
        // folder.
        folders.insert(file.parent_path().filename().string());
    }
    // Comparing whole sets catches a missing name as well as an unexpected one.
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(ids, c.ids);
    // Each name keeps its own folder, named as written.
    EXPECT_EQ(folders.size(), c.names.size());
}

// The label becomes part of the test's name, so labels must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Namings, NewIdentityLength, testing::ValuesIn(lengthCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
