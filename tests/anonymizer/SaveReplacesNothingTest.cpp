#include "AnonymizerFixtures.h"

#include "anonymizer/SaveTargets.h"
#include "dicom/PatientInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<fs::path> asSet(const std::vector<fs::path>& paths) {
    return {paths.begin(), paths.end()};
}

// The path is the folder or file itself, or lies inside it.
bool beneath(const fs::path& path, const fs::path& folderOrFile) {
    const auto [left, right] = std::mismatch(folderOrFile.begin(), folderOrFile.end(), path.begin(), path.end());
    return left == folderOrFile.end();
}

struct PlanCase {
    const char* label;
    std::function<void(RunHarness& harness)> choose;
    // The run draws its numbers or letters at random: every name it could draw is looked for.
    bool drawn = false;
};

// Two patients, the first with two studies (the first of two images), and the sources in
// sub-folders of their own, as a disc lays them out.
void scanTwoPatients(RunHarness& harness, const fs::path& source) {
    const SourceImages& images = SourceImages::get();
    const std::vector<std::pair<std::string, std::string>> layout = {
        {"ct", "A/1"}, {"ctSecond", "A/1"}, {"ctOtherStudy", "A/2"}, {"otherPatient", "B"}};
    std::vector<fs::path> files;
    for (const auto& [name, folder] : layout) {
        fs::create_directories(source / folder);
        files.push_back(source / folder / (name + ".dcm"));
        fs::copy_file(images[name].path, files.back());
    }
    harness.scan(files);
    harness.settings.fileURL = source;
}

// A research upload that also saves, with the page's new name, ID and starting number.
void uploadForResearchAndSave(RunHarness& h, NewIdentityTexts texts) {
    h.chooseSaveOnly(h.settings.destURL.value(), std::nullopt);
    h.settings.send = true;
    h.settings.sendReason = 3;
    h.settings.wizUsername = "user";
    h.settings.wizPassword = "secret";
    h.texts = std::move(texts);
}

std::vector<PlanCase> planCases() {
    return {
        {"NumberedFromAStart", [](RunHarness& h) { h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C", "1"); }},
        {"WithoutAStartNumber", [](RunHarness& h) { h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C"); }},
        {"NameKeptFromTheFiles", [](RunHarness& h) { h.chooseSaveOnly(h.settings.destURL.value(), "", "C"); }},
        {"SourceFoldersPreserved",
         [](RunHarness& h) {
             h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C", "1");
             h.settings.preserveFolders = true;
         }},
        {"OneFileUnchecked",
         [](RunHarness& h) {
             h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C", "7");
             const std::lock_guard lock(h.tree.mutex);
             h.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->FileList.at(0)->selectedForAnonymize = false;
         }},
        {"ResearchUploadThatAlsoSaves",
         [](RunHarness& h) {
             uploadForResearchAndSave(h, {"Res", "R", "4"});
         }},
        {"BlanksAloneForAName", [](RunHarness& h) { h.chooseSaveOnly(h.settings.destURL.value(), "  ", "C", "1"); }},
        {"ResearchUploadWithBlanksAlone",
         [](RunHarness& h) {
             uploadForResearchAndSave(h, {" ", "R", "4"});
         }},
        {"TimepointLetters",
         [](RunHarness& h) {
             h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C", "1");
             h.settings.setTimepoints = true;
         },
         true},
        {"ShuffledNumbers",
         [](RunHarness& h) {
             h.chooseSaveOnly(h.settings.destURL.value(), "Case", "C", "1");
             h.settings.randomizePatients = true;
         },
         true},
    };
}

class SaveTargetsPlan : public testing::TestWithParam<PlanCase> {};

// The run itself is the oracle: what the check looks for is what a run writes.
TEST_P(SaveTargetsPlan, NamesWhereTheRunSavesEachFile) {
    const PlanCase& planCase = GetParam();
    RunHarness harness;
    const TempFolder source;
    const TempFolder out;
    scanTwoPatients(harness, source.path());
    harness.settings.destURL = out.path();
    planCase.choose(harness);
    ASSERT_TRUE(SaveTargets::taken(harness.tree, harness.settings, harness.texts).empty()) << "an empty destination";

    const UploadSender accept = [](const UploadRequest&, std::span<const std::uint8_t>) {
        return UploadOutcome::accepted;
    };
    AnonymizationRun run(harness.tree, harness.observer, accept, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto written = asSet(filesUnder(out.path()));
    ASSERT_FALSE(written.empty());

    // Each file written lies in a patient folder the check now finds taken (or is a loose file it
    // finds); a run that draws its names may find more, every one of them a name it could draw.
    const auto taken = asSet(SaveTargets::taken(harness.tree, harness.settings, harness.texts));
    for (const auto& file : written) {
        EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [&file](const fs::path& t) { return beneath(file, t); }))
            << file;
    }
    if (!planCase.drawn) {
        for (const auto& found : taken) {
            EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                                    [&found](const fs::path& file) { return beneath(file, found); }))
                << found;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SaveRuns, SaveTargetsPlan, testing::ValuesIn(planCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveTargets, AnotherStartNumberOrNameLandsBesideAnEarlierRun) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path, SourceImages::get()["otherPatient"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;

    const auto found = SaveTargets::check(harness.tree, harness.settings, harness.texts);
    EXPECT_EQ(found.taken, (std::vector<fs::path>{out.path() / "Case1", out.path() / "Case2"}));
    EXPECT_EQ(found.freeStart, 3);
    harness.settings.wizSequenceNumber = "3";
    EXPECT_TRUE(SaveTargets::taken(harness.tree, harness.settings, harness.texts).empty());
    harness.settings.wizSequenceNumber = "1";
    harness.settings.wizPatientName = "Other";
    EXPECT_TRUE(SaveTargets::taken(harness.tree, harness.settings, harness.texts).empty());
    harness.settings.save = false;
    harness.settings.wizPatientName = "Case";
    EXPECT_TRUE(SaveTargets::taken(harness.tree, harness.settings, harness.texts).empty()) << "nothing saved";
}

// A file already where the run saves (one the check could not see: it came after the start)
// stops the run there as any write failure does; everything after it is named as not written.
TEST(SaveReplacesNothing, AFileInTheWayStopsTheRunAndKeepsItsBytes) {
    RunHarness harness;
    const TempFolder out;
    const SourceImages& images = SourceImages::get();
    harness.scan({images["ct"].path, images["ctSecond"].path, images["otherPatient"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    const fs::path inTheWay = out.path() / "Case1" / "0000-0002.dcm";
    fs::create_directories(inTheWay.parent_path());
    std::ofstream(inTheWay) << "an earlier run's image";

    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_TRUE(contentsOf(inTheWay) == "an earlier run's image") << "the file in the way keeps its bytes";
    EXPECT_EQ(asSet(filesUnder(out.path())), (std::set<fs::path>{out.path() / "Case1" / "0000-0001.dcm", inTheWay}));
    const std::string& report = harness.observer->report;
    EXPECT_NE(report.find("\nFailed: the destination already holds " + inTheWay.string() +
                          " (not written by this run): it was left as it was and nothing of " +
                          images["ctSecond"].path.string() + " was saved\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Not written: " + images["otherPatient"].path.string() + " (the run stopped)"),
              std::string::npos)
        << report;
    EXPECT_EQ(run.failureLine().find("Failed: the destination already holds " + inTheWay.string()), 0u);
}

// A retry pass saves a refused file again under the name the run gave it; what another run
// saved there stays.
TEST(SaveReplacesNothing, ARetryPassSavesAgainOnlyWhatThisRunSaved) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path, SourceImages::get()["ctSecond"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const fs::path saved = out.path() / "Case1" / "0000-0002.dcm";
    const std::string savedBytes = contentsOf(saved);
    const auto refuse = [&harness] {
        const std::lock_guard lock(harness.tree.mutex);
        auto& series = *harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0);
        series.FailedFileList = {series.FileList.at(1)};
    };

    refuse();
    EXPECT_TRUE(harness.pass(run, true)) << harness.observer->report;
    EXPECT_TRUE(contentsOf(saved) == savedBytes) << "the same file written again";
    EXPECT_EQ(filesUnder(out.path()).size(), 2u);

    // The same file, refused in another run's retry, finds a file that run did not write.
    std::ofstream(saved, std::ios::trunc) << "changed by hand";
    refuse();
    AnonymizationRun another(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    EXPECT_FALSE(harness.pass(another, true));
    EXPECT_TRUE(contentsOf(saved) == "changed by hand") << "another run's file keeps its bytes";
}

// A copy of a fixture under another patient, as a second source brings one.
fs::path patientCopy(const fs::path& folder, const std::string& fixture, const std::string& name,
                     const std::vector<std::string>& changes) {
    const fs::path copy = folder / (name + ".dcm");
    fs::copy_file(SourceImages::get()[fixture].path, copy);
    std::vector<std::string> arguments = {"-nb"};
    for (const auto& change : changes) {
        arguments.insert(arguments.end(), {"-i", change});
    }
    arguments.push_back(copy.string());
    const CommandResult modified = runTool("dcmodify", arguments);
    EXPECT_EQ(modified.exitCode, 0) << modified.output;
    return copy;
}

// Each patient folder and the patient IDs its files carry.
std::map<std::string, std::set<std::string>> idsByFolder(const fs::path& destination) {
    std::map<std::string, std::set<std::string>> ids;
    for (const auto& file : filesUnder(destination)) {
        ids[file.parent_path().filename().string()].insert(dcmdumpOf(file).lines.at("(0010,0020)"));
    }
    return ids;
}

// Two patients saved as ANON1 and ANON2; after Another a third patient numbered from 1 or from 2
// would take one of their names. The advice names a start that is free, and following it gives
// the third patient a name and folder of its own.
TEST(SaveTargets, FollowingTheAdviceNeverGivesTwoPatientsOneIdentity) {
    const TempFolder work;
    const TempFolder out;
    const SourceImages& images = SourceImages::get();
    {
        RunHarness first;
        first.scan({images["ct"].path, images["ctSecond"].path, images["otherPatient"].path});
        first.chooseSaveOnly(out.path(), "ANON", "AN", "1");
        AnonymizationRun run(first.tree, first.observer, nullptr, "http://127.0.0.1:1");
        ASSERT_TRUE(first.pass(run, false)) << first.observer->report;
    }
    const std::vector<fs::path> gamma = {patientCopy(work.path(), "ct", "gamma1", {"(0010,0010)=GAMMA", "(0010,0020)=G3"}),
                        patientCopy(work.path(), "ctSecond", "gamma2", {"(0010,0010)=GAMMA", "(0010,0020)=G3"})};
    for (const bool randomize : {false, true}) {
        RunHarness another;
        another.scan(gamma);
        another.settings.randomizePatients = randomize;
        for (const char* start : {"1", "2"}) {
            another.chooseSaveOnly(out.path(), "ANON", "AN", start);
            const auto found = SaveTargets::check(another.tree, another.settings, another.texts);
            EXPECT_EQ(found.taken, std::vector<fs::path>{out.path() / ("ANON" + std::string(start))}) << start;
            EXPECT_EQ(found.freeStart, 3) << start;
        }
    }

    RunHarness another;
    another.scan(gamma);
    another.chooseSaveOnly(out.path(), "ANON", "AN", "3");
    EXPECT_TRUE(SaveTargets::taken(another.tree, another.settings, another.texts).empty());
    AnonymizationRun run(another.tree, another.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(another.pass(run, false)) << another.observer->report;
    const auto ids = idsByFolder(out.path());
    ASSERT_EQ(ids.size(), 3u);
    std::set<std::string> all;
    for (const auto& [folder, carried] : ids) {
        EXPECT_EQ(carried.size(), 1u) << folder << " holds one patient";
        all.insert(carried.begin(), carried.end());
    }
    EXPECT_EQ(all.size(), 3u) << "three patients, three identities";
    EXPECT_EQ(filesUnder(out.path() / "ANON2").size(), 1u);
}

// A name kept from the files goes into the folder name as text, decoded from its character set:
// the check looks for that folder, not for one named by the stored bytes.
TEST(SaveTargets, AKeptNameIsLookedForUnderTheFolderTheRunNamesAfterIt) {
    const char* mueller = "M\xC3\xBCller^J\xC3\xBCrgen";
    const struct {
        const char* set;
        const char* stored;
        const char* shown;
    } cases[] = {{"ISO_IR 100", "M\xFCller^J\xFCrgen", mueller},
                 {"ISO_IR 192", mueller, mueller},
                 {"GB18030", "\xCD\xF5^\xD0\xA1\xC3\xF7", "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E"}};
    for (const auto& named : cases) {
        const TempFolder work;
        const TempFolder out;
        const fs::path source = patientCopy(work.path(), "ct", "kept",
                                            {std::string("(0008,0005)=") + named.set,
                                             std::string("(0010,0010)=") + named.stored});
        RunHarness first;
        first.scan({source});
        first.chooseSaveOnly(out.path(), std::nullopt);
        AnonymizationRun run(first.tree, first.observer, nullptr, "http://127.0.0.1:1");
        ASSERT_TRUE(first.pass(run, false)) << first.observer->report;
        const fs::path folder = out.path() / named.shown;
        ASSERT_EQ(filesUnder(out.path()), std::vector<fs::path>{folder / "0000-0001.dcm"}) << named.set;

        RunHarness again;
        again.scan({source});
        again.chooseSaveOnly(out.path(), std::nullopt);
        const auto found = SaveTargets::check(again.tree, again.settings, again.texts);
        EXPECT_EQ(found.taken, std::vector<fs::path>{folder}) << named.set;
        EXPECT_EQ(found.freeStart, 1) << "numbered from 1, the files go into the folder 1";
    }
}

// In a destination others write to, a link (or a file) where the run would make or enter a folder
// could send its files anywhere: the check finds it, and a run that meets it (put there after the
// check) stops there, leaving it as it was and writing nothing outside the destination.
TEST(SaveReplacesNothing, ALinkWhereAFolderGoesIsInTheWayAndNothingIsWrittenOutsideTheDestination) {
    const struct {
        const char* label;
        const char* at;
        bool dangling;
        bool preserveFolders;
    } cases[] = {{"LinkAtThePatientFolder", "Case1", false, false},
                 {"DanglingLinkAtThePatientFolder", "Case1", true, false},
                 {"LinkAtAPreservedSubFolder", "A", false, true}};
    for (const auto& place : cases) {
        const TempFolder source;
        const TempFolder shared;
        const fs::path destination = shared.path() / "dest";
        const fs::path elsewhere = shared.path() / "elsewhere";
        fs::create_directories(destination);
        if (!place.dangling) {
            fs::create_directories(elsewhere);
        }
        fs::create_directory_symlink("../elsewhere", destination / place.at);
        RunHarness harness;
        scanTwoPatients(harness, source.path());
        harness.chooseSaveOnly(destination, "Case", "C", "1");
        harness.settings.preserveFolders = place.preserveFolders;

        const auto taken = SaveTargets::taken(harness.tree, harness.settings, harness.texts);
        EXPECT_NE(std::find(taken.begin(), taken.end(), destination / place.at), taken.end()) << place.label;
        AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
        EXPECT_FALSE(harness.pass(run, false)) << place.label;
        EXPECT_NE(harness.observer->report.find("the destination already holds " + (destination / place.at).string() +
                                                " (not written by this run)"),
                  std::string::npos)
            << place.label << harness.observer->report;
        EXPECT_TRUE(fs::is_symlink(destination / place.at)) << place.label;
        EXPECT_EQ(fs::exists(elsewhere), !place.dangling) << place.label;
        EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere)) << place.label << ": nothing written there";
    }
}

}  // namespace
