/*
 * Checks how image files are filed under patients, studies and series, and how they are found
 * again. The find-or-add calls return a position, and most also say whether something new was
 * appended, so the tests follow both the lists and the answers. Series tests cover merging by
 * instance UID, the range of instance numbers and the selection state, which a patient derives
 * from its series. The last test builds a whole PatientTree and looks things up by position,
 * before and after it is emptied.
 */
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/Series.h"
#include "dicom/Study.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Path and instance UID are left as constructed, so a test about look-up or merging has to set
// them itself.
std::shared_ptr<ImgFile> fileNumbered(std::optional<std::int64_t> seq, std::size_t frames = 0) {
    auto file = std::make_shared<ImgFile>();
    file->seq = seq;
    file->frameList.resize(frames);
    return file;
}

// Fills FileList directly instead of calling addFile, so the number range and the duplicate count
// play no part in tests that use it.
std::shared_ptr<Series> seriesOf(std::vector<std::optional<std::int64_t>> numbers) {
    auto series = std::make_shared<Series>("1.2.3", "CT");
    for (const auto& number : numbers) {
        series->FileList.push_back(fileNumbered(number));
    }
    return series;
}

}  // namespace

// Files that share a number, lack one, or hold frames are each found by their own path.
TEST(SeriesIndexOfImage, FindsTheFileOfTheImageWhateverTheNumbers) {
    Series series("1.2", "US");
    // Each pair is an instance number and a frame count. Positions 1 and 2 share number 1 and
    // position 3 has none, so a search by number could not tell them apart.
    const std::vector<std::pair<std::optional<std::int64_t>, std::size_t>> files = {
        {4, 3}, {1, 0}, {1, 0}, {std::nullopt, 0}, {2, 3}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto file = fileNumbered(files[i].first, files[i].second);
        file->url = "/scan/f" + std::to_string(i);
        series.FileList.push_back(file);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Frame 2 is the last of three, counted from 0. The answer is still the file's position:
        // the last file is at 4, although the first one holds three frames.
        const auto frame = files[i].second > 0 ? 2 : 0;
        EXPECT_EQ(series.indexOfImage({"/scan/f" + std::to_string(i), frame}), static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(series.indexOfImage({"/scan/elsewhere", 0}), -1);
    EXPECT_EQ(Series().indexOfImage({"/scan/f0", 0}), -1);
}

// Positions follow the order of arrival, not the numbers: 5, 3 and 9 land at 0, 1 and 2, while the
// range ends up as 3 to 9.
TEST(SeriesAddFile, AppendsNewNumbersAndTracksRange) {
    Series series("1.2", "CT");
    EXPECT_EQ(series.addFile(fileNumbered(5)), (IndexAdded{0, true}));
    EXPECT_EQ(series.addFile(fileNumbered(3)), (IndexAdded{1, true}));
    EXPECT_EQ(series.addFile(fileNumbered(9)), (IndexAdded{2, true}));
    EXPECT_EQ(series.minseq, 3);
    EXPECT_EQ(series.maxseq, 9);
    EXPECT_EQ(series.FileList.size(), 3u);
}

TEST(SeriesAddFile, UnnumberedFilesAreAlwaysAppended) {
    Series series("1.2", "CT");
    EXPECT_EQ(series.addFile(fileNumbered(std::nullopt)), (IndexAdded{0, true}));
    EXPECT_EQ(series.addFile(fileNumbered(std::nullopt)), (IndexAdded{1, true}));
    // With no numbered file the range keeps its starting values, the minimum above the maximum, so
    // that the first number to arrive can replace both.
    EXPECT_EQ(series.minseq, 999999999);
    EXPECT_EQ(series.maxseq, 0);
}

// Only the SOP Instance UID tells whether a file is an image the series already holds.
TEST(SeriesAddFile, OnlyTheSameInstanceUidMerges) {
    struct Added {
        std::optional<std::int64_t> seq;
        std::string uid;
        std::size_t frames = 0;
    };
    struct Case {
        const char* label;
        std::vector<Added> files;
        std::vector<bool> added;
    };
    // Equal instance numbers do not merge files, and two empty UIDs do not count as equal. In the
    // last case the third and fourth files repeat UIDs 1.1 and 1.2, so both merge, even though the
    // fourth has no number while its match has 6.
    const std::vector<Case> cases = {
        {"two images with one instance number", {{1, "1.1"}, {1, "1.2"}}, {true, true}},
        {"a numbered image at an unnumbered record's position", {{std::nullopt, "1.1"}, {1, "1.2"}}, {true, true}},
        {"two multi-frame files", {{1, "1.1", 3}, {1, "1.2", 3}, {2, "1.3"}}, {true, true, true}},
        {"files without a UID", {{1, ""}, {1, ""}}, {true, true}},
        {"the same image twice, numbered or not",
         {{4, "1.1"}, {6, "1.2"}, {4, "1.1"}, {std::nullopt, "1.2"}},
         {true, true, false, false}},
    };
    for (const auto& c : cases) {
        Series series("1.2.840.99", "CT");
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            auto file = fileNumbered(c.files[i].seq, c.files[i].frames);
            file->sopInstanceUID = c.files[i].uid;
            file->url = "f" + std::to_string(i);
            EXPECT_EQ(series.addFile(file).added, c.added[i]) << c.label << ", file " << i;
        }
        // Each file offered is either listed or counted as a duplicate: four files with two added
        // leave two in the list and a duplicate count of 2.
        const auto added = static_cast<std::size_t>(std::count(c.added.begin(), c.added.end(), true));
        EXPECT_EQ(series.FileList.size(), added) << c.label;
        EXPECT_EQ(series.dupFileCount, static_cast<std::int64_t>(c.files.size() - added)) << c.label;
    }
}

TEST(SeriesAddFile, AMergedDuplicateLeavesTheRecordAndIsRememberedAndLogged) {
    // Must exist before the first addFile call, since the comparison below expects the two
    // duplicate messages and nothing else from the whole test.
    SystemLogCapture log;
    Series series("1.2.840.99", "CT");
    const auto first = fileNumbered(4);
    first->sopInstanceUID = "1.1";
    first->url = "a.dcm";
    first->bigEndian = false;
    series.addFile(first);
    series.addFile(fileNumbered(6));
    auto copy = fileNumbered(4);
    copy->sopInstanceUID = "1.1";
    copy->url = "b.dcm";
    // Differs from the first file on purpose, so that a merge which overwrote the record would
    // show.
    copy->bigEndian = true;
    auto unnumbered = fileNumbered(std::nullopt);
    unnumbered->sopInstanceUID = "1.1";
    unnumbered->url = "c.dcm";

    // For a merged file the position is that of the record already held, here 0, with the flag
    // false.
    EXPECT_EQ(series.addFile(copy), (IndexAdded{0, false}));
    EXPECT_EQ(series.addFile(unnumbered), (IndexAdded{0, false}));

    ASSERT_EQ(series.FileList.size(), 2u);
    EXPECT_EQ(series.FileList[0], first);
    EXPECT_EQ(first->url, "a.dcm");
    EXPECT_EQ(first->bigEndian, false) << "the record still describes its own file";
    EXPECT_EQ(first->duplicates, (std::vector<std::filesystem::path>{"b.dcm", "c.dcm"}));
    // The message names the instance number when the duplicate has one and its UID otherwise; the
    // number after # counts the duplicates so far.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"duplicate file 4 (#1) for series 1.2.840.99",
                                                     "duplicate file 1.1 (#2) for series 1.2.840.99"}));
}

// A first file with three frames does not stop a later number from widening the range to 1 to 12,
// and the unnumbered file leaves it alone. Frames do not count as files, so the list holds three.
TEST(SeriesAddFile, EveryInstanceNumberMovesTheRange) {
    Series series("1.2", "US");
    series.addFile(fileNumbered(1, 3));
    auto again = fileNumbered(12);
    series.addFile(again);
    series.addFile(fileNumbered(std::nullopt));
    EXPECT_EQ(series.maxseq, 12);
    EXPECT_EQ(series.minseq, 1);
    EXPECT_EQ(series.FileList.size(), 3u);
}

// Files start out selected, and an empty series counts as fully selected. Clearing one of two
// gives someSelected, clearing both noneSelected.
TEST(SelectionState, SeriesCountsSelectedFiles) {
    auto series = seriesOf({1, 2});
    EXPECT_EQ(Series().selectionState(), SelectState::allSelected);
    EXPECT_EQ(series->selectionState(), SelectState::allSelected);
    series->FileList[0]->selectedForAnonymize = false;
    EXPECT_EQ(series->selectionState(), SelectState::someSelected);
    series->FileList[1]->selectedForAnonymize = false;
    EXPECT_EQ(series->selectionState(), SelectState::noneSelected);
}

TEST(SelectionState, PatientCountsSeriesWithAnySelectedFile) {
    PatientInfo patient("DOE^JOHN", "123", "", "1.2.3");
    // The study exists already, because the constructor was given a study UID that is not empty.
    auto& study = *patient.StudyList[0];
    auto full = seriesOf({1, 2});
    auto partly = seriesOf({1, 2});
    auto none = seriesOf({1});
    partly->FileList[0]->selectedForAnonymize = false;
    none->FileList[0]->selectedForAnonymize = false;

    EXPECT_EQ(patient.selectionState(), SelectState::allSelected) << "no series at all";
    // A series counts as soon as one of its files is selected, so full and partly count and none
    // does not: two of three gives someSelected.
    study.SeriesList = {full, partly, none};
    EXPECT_EQ(patient.selectionState(), SelectState::someSelected);
    // Yields allSelected even though partly has an unselected file, because the patient looks at
    // whole series and the empty one counts as selected.
    study.SeriesList = {full, partly, std::make_shared<Series>("9", "CT")};
    EXPECT_EQ(patient.selectionState(), SelectState::allSelected);
    study.SeriesList = {none};
    EXPECT_EQ(patient.selectionState(), SelectState::noneSelected);
}

// The ID comes before the name here, while the PatientInfo constructor takes the name first. Both
// are strings, so a swap would still compile; the checks on Name and ID would catch it. Case and a
// trailing space are enough to make another patient, and a new patient starts without studies.
TEST(FindOrAdd, PatientsAreToldApartByExactIdAndName) {
    std::vector<std::shared_ptr<PatientInfo>> patients;
    EXPECT_EQ(findOrAddPatient(patients, "123", "DOE^JOHN"), (IndexAdded{0, true}));
    EXPECT_EQ(findOrAddPatient(patients, "123", "Doe^John"), (IndexAdded{1, true}));
    EXPECT_EQ(findOrAddPatient(patients, "123", "DOE^JOHN "), (IndexAdded{2, true}));
    EXPECT_EQ(findOrAddPatient(patients, "123", "DOE^JOHN"), (IndexAdded{0, false}));
    ASSERT_EQ(patients.size(), 3u);
    EXPECT_EQ(patients[1]->Name, "Doe^John");
    EXPECT_EQ(patients[1]->ID, "123");
    EXPECT_TRUE(patients[1]->StudyList.empty());
}

// An empty study UID given to the constructor creates no study, any other creates one. studyIndex
// returns only the position, adding the study when the UID is new.
TEST(FindOrAdd, StudiesAndSeriesAreMatchedByUid) {
    PatientInfo patient("A", "1", "19700101", "");
    EXPECT_TRUE(patient.StudyList.empty());
    EXPECT_EQ(patient.studyIndex("1.1"), 0);
    EXPECT_EQ(patient.studyIndex("1.2"), 1);
    EXPECT_EQ(patient.studyIndex("1.1"), 0);
    EXPECT_EQ(PatientInfo("A", "1", "", "9.9").StudyList.size(), 1u);

    Study& study = *patient.StudyList[0];
    EXPECT_EQ(study.seriesIndex("2.1", "MR"), (IndexAdded{0, true}));
    EXPECT_EQ(study.seriesIndex("2.2", "CT"), (IndexAdded{1, true}));
    // The UID alone decides the match, so the different modality is ignored and the series stays
    // MR.
    EXPECT_EQ(study.seriesIndex("2.1", "CT"), (IndexAdded{0, false}));
    EXPECT_EQ(study.SeriesList[0]->modality, "MR");
}

TEST(PatientTreeLookUps, FindPatientsAndSeriesByPositionAndNothingPastTheEnds) {
    PatientTree tree;
    for (const char* id : {"P1", "P2"}) {
        auto patient = std::make_shared<PatientInfo>("NAME", id, "", "1.1");
        patient->StudyList[0]->seriesIndex("1.1.1", "CT");
        patient->StudyList[0]->seriesIndex("1.1.2", "MR");
        // Appends a second study, which the next line reaches as StudyList[1].
        patient->studyIndex("1.2");
        patient->StudyList[1]->seriesIndex("1.2.1", "CT");
        tree.records.push_back(std::move(patient));
    }

    EXPECT_EQ(tree.patientAt(1)->ID, "P2");
    EXPECT_EQ(tree.patientAt(-1), nullptr);
    EXPECT_EQ(tree.patientAt(2), nullptr);
    EXPECT_EQ(tree.seriesAt(1, 0, 1)->UID, "1.1.2");
    EXPECT_EQ(tree.seriesAt(1, 1, 0)->UID, "1.2.1");
    // Each position is wrong in one place, below or past the end. {0, 1, 1} fails because the
    // second study holds a single series, though the first holds two.
    for (const auto& [row, study, series] :
         {std::tuple{2, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -1, 0}, {0, 1, 1}, {0, 0, -1}}) {
        EXPECT_EQ(tree.seriesAt(row, study, series), nullptr) << row << " " << study << " " << series;
    }

    const PatientInfo& patient = *tree.patientAt(0);
    std::vector<std::string> counted;
    // Ends on the null returned past the last series, at index 3, so the loop depends on that null
    // to stop.
    for (std::int64_t index = 0; const auto series = tree.seriesAt(patient, index); ++index) {
        counted.push_back(series->UID);
    }
    EXPECT_EQ(counted, (std::vector<std::string>{"1.1.1", "1.1.2", "1.2.1"})) << "counted over the studies in order";
    EXPECT_EQ(tree.seriesAt(patient, -1), nullptr);

    const auto snapshot = tree.snapshot();
    // Set by hand so that the reset to 0 by clear() can be seen.
    tree.nameCount = 2;
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_EQ(tree.nameCount, 0);
    ASSERT_EQ(snapshot.size(), 2u) << "a worker's snapshot outlives the emptying";
    EXPECT_EQ(snapshot[1]->ID, "P2");
}
