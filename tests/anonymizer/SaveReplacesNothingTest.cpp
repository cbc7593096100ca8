#include "AnonymizerFixtures.h"

#include "anonymizer/SaveTargets.h"
#include "dicom/PatientInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<fs::path> asSet(const std::vector<fs::path>& paths) {
    return {paths.begin(), paths.end()};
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
             h.chooseSaveOnly(h.settings.destURL.value(), std::nullopt);
             h.settings.send = true;
             h.settings.sendReason = 3;
             h.settings.wizUsername = "user";
             h.settings.wizPassword = "secret";
             h.texts = {"Res", "R", "4"};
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

    const auto taken = asSet(SaveTargets::taken(harness.tree, harness.settings, harness.texts));
    if (planCase.drawn) {
        EXPECT_TRUE(std::includes(taken.begin(), taken.end(), written.begin(), written.end()));
    } else {
        EXPECT_EQ(taken, written);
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

    EXPECT_EQ(SaveTargets::taken(harness.tree, harness.settings, harness.texts),
              (std::vector<fs::path>{out.path() / "Case1" / "0000-0001.dcm", out.path() / "Case2" / "0001-0001.dcm"}));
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

}  // namespace
