/*
 * Runs real folder scans over DICOM files generated once for the suite, then compares the
 * resulting tree, the notices in order and the session's counts with fixed expectations.
 * SetUpTestSuite describes each image as a text dump, has dump2dcm turn it into a file, and adds a
 * link and a plain text file. The tests share that folder and only read it, while the tree,
 * session and recorder are new for each test. A scan is started with the source set on the
 * session, and its results are compared only once the main queue has been run until the scan has
 * ended.
 */
#include "ScanRecorder.h"

#include "dicom/OpticalHelper.h"
#include "dicom/PatientInfo.h"
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Filled by position in the fixture table, so the order of the fields matters: a row that sets
// imageType must also give modality and instance before it.
struct FixtureImage {
    std::string file;
    std::string name;
    std::string ID;
    std::string studyUID;
    std::string seriesUID;
    std::string modality = "MR";
    std::string instance;
    std::string imageType = "ORIGINAL\\PRIMARY\\AXIAL";
    int side = 64;  // rows and columns of 16-bit pixels; 0 for no pixel data
};

// The instance UID is the series UID, a dot, the instance number and a 9: series 1.2.3.1101 with
// instance 2 gives 1.2.3.1101.29. Two rows with the same series and instance therefore describe
// the same instance, which is how img2-copy.dcm becomes a duplicate of img2.dcm.
std::string dumpOf(const FixtureImage& image, const fs::path& pixels) {
    std::ostringstream dump;
    dump << "(0008,0008) CS [" << image.imageType << "]\n"
         << "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.4]\n"
         << "(0008,0018) UI [" << image.seriesUID << "." << image.instance << "9]\n"
         << "(0008,0020) DA [20240102]\n"
         << "(0008,0060) CS [" << image.modality << "]\n"
         << "(0010,0010) PN [" << image.name << "]\n"
         << "(0010,0020) LO [" << image.ID << "]\n"
         << "(0020,000d) UI [" << image.studyUID << "]\n"
         << "(0020,000e) UI [" << image.seriesUID << "]\n";
    // Without an instance number the element is left out, not written empty.
    if (!image.instance.empty()) {
        dump << "(0020,0013) IS [" << image.instance << "]\n";
    }
    if (image.side == 0) {
        // Large enough to be read, but without an image.
        dump << "(0020,4000) LT [" << std::string(6000, 'r') << "]\n";
        return dump.str();
    }
    // The pixels are 16 bits wide with 12 stored, the high bit 11 and no sign. The "=" before the
    // path makes dump2dcm read the pixel data from that file.
    dump << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0010) US " << image.side << "\n(0028,0011) US " << image.side << "\n"
         << "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
         << "(7fe0,0010) OW =" << pixels.string() << "\n";
    return dump.str();
}

// Writes the images with DCMTK's dump2dcm, several at once.
void writeImages(const fs::path& root, const fs::path& work, const std::vector<FixtureImage>& images) {
    std::vector<std::future<int>> runs;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const FixtureImage& image = images[i];
        // Images of the same size share one pixel file, named by its side: 64 gives 2 * 64 * 64 =
        // 8192 bytes.
        const fs::path pixels = work / ("pixels-" + std::to_string(image.side) + ".raw");
        if (image.side > 0 && !fs::exists(pixels)) {
            std::ofstream(pixels, std::ios::binary) << std::string(2 * image.side * image.side, '\x01');
        }
        const fs::path dump = work / ("image-" + std::to_string(i) + ".dump");
        // The temporary stream is closed at the end of this statement, so the dump is complete on
        // disk before the tool starts reading it.
        std::ofstream(dump) << dumpOf(image, pixels);
        const fs::path target = root / image.file;
        fs::create_directories(target.parent_path());
        // +l: the report's text line is longer than dump2dcm's default line limit.
        const std::vector<std::string> arguments = {"-q", "+l", "20000", dump.string(), target.string()};
        // The arguments are captured by copy because the vector belongs to this pass of the loop,
        // which may end before the task runs.
        runs.push_back(std::async(std::launch::async, [arguments] { return DcmtkTool::run("dump2dcm", arguments); }));
    }
    // get() waits for each run. If an assertion returns early, the destructors of the remaining
    // futures still wait for their tasks.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // dump2dcm can fail with status 0, so the file is checked too.
        ASSERT_EQ(runs[i].get(), 0) << "dump2dcm failed for " << images[i].file;
        ASSERT_TRUE(fs::exists(root / images[i].file)) << "dump2dcm wrote no " << images[i].file;
    }
}

// Two patients of two studies each, with every kind of entry the scan must pass over.
class ScanTree : public ScanTestBase {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        const fs::path& base = folder->path();
        root = base / "source";
        const fs::path work = base / "work";
        fs::create_directories(work);
        const std::string ana = "DOE^ANNA";
        const std::string brad = "ROE^BRAD";
        // Paths are relative to the source folder. The last row climbs out of it, so its patient
        // can be reached only through the link made below. SMALL^ONLY, DIR^ONLY and LINK^ONLY each
        // occur in one row, so a wrongly filed entry would show up as an extra patient.
        writeImages(root, work,
                    {
                        {"A/S1/se1/img1.dcm", ana, "P1", "1.2.3.11", "1.2.3.1101", "MR", "1"},
                        {"A/S1/se1/img2.dcm", ana, "P1", "1.2.3.11", "1.2.3.1101", "MR", "2"},
                        {"A/S1/se1/img2-copy.dcm", ana, "P1", "1.2.3.11", "1.2.3.1101", "MR", "2"},
                        {"A/S1/se1/img3.dcm", ana, "P1", "1.2.3.11", "1.2.3.1101", "MR", "3"},
                        {"A/S1/se2/img1.dcm", ana, "P1", "1.2.3.11", "1.2.3.1102", "MR", "1"},
                        {"A/S2/ct/img1.dcm", ana, "P1", "1.2.3.12", "1.2.3.1201", "CT", "1"},
                        {"A/S2/ct/img2.dcm", ana, "P1", "1.2.3.12", "1.2.3.1201", "CT", "2"},
                        {"A/S2/ct/scout.dcm", ana, "P1", "1.2.3.12", "1.2.3.1201", "CT", "3", "LOCALIZER"},
                        {"A/small.dcm", "SMALL^ONLY", "P8", "1.2.3.81", "1.2.3.8101", "MR", "1", "ORIGINAL", 8},
                        {"B/S1/img1.dcm", brad, "P2", "1.2.3.21", "1.2.3.2101", "CT", "1"},
                        {"B/S1/report.dcm", brad, "P2", "1.2.3.21", "1.2.3.2101", "SR", "2", "ORIGINAL", 0},
                        {"B/S2/a.dcm", brad, "P2", "1.2.3.22", "1.2.3.2201", "MR", "1"},
                        {"B/S2/b.dcm", brad, "P2", "1.2.3.22", "1.2.3.2202", "MR", "1"},
                        {"DICOMDIR", "DIR^ONLY", "P9", "1.2.3.91", "1.2.3.9101", "MR", "1"},
                        {"../linked/target.dcm", "LINK^ONLY", "P7", "1.2.3.71", "1.2.3.7101", "MR", "1"},
                    });
        // A failed assertion in writeImages returns from that function only, so the setup has to
        // stop here itself before it uses files that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        fs::create_symlink(base / "linked" / "target.dcm", root / "A" / "link.dcm");
        std::ofstream(root / "notes.txt") << std::string(6000, 'n');
        // These two keep the fixtures on their own sides of 5120 bytes: small.dcm has just 8 * 8 *
        // 2 = 128 bytes of pixels, while the report's 6000 characters of text lift it over without
        // an image.
        ASSERT_LE(fs::file_size(root / "A" / "small.dcm"), 5120U);
        ASSERT_GT(fs::file_size(root / "B" / "S1" / "report.dcm"), 5120U);
    }
    static void TearDownTestSuite() { folder.reset(); }

    // The wait ends at the closing or cancelled notice or fails after 30 seconds. The queue is
    // then drained before the results are compared.
    void scanSource() {
        session.fileURL = root;
        OpticalHelper::scanFiles(tree, session, scanQueue, recorder);
        ASSERT_TRUE(waitForScan());
        main->drain();
        EXPECT_FALSE(recorder->offMainThread);
    }

    // Static because the fixture object is rebuilt for each test while the files are made once.
    static inline std::unique_ptr<TempFolder> folder;
    static inline fs::path root;
};

// Patients, studies and series with their files' instance numbers, in tree order.
std::vector<std::string> describeTree(const PatientTree& tree) {
    const std::lock_guard lock(tree.mutex);
    std::vector<std::string> lines;
    for (const auto& patient : tree.records) {
        lines.push_back(patient->Name + " / " + patient->ID);
        for (const auto& study : patient->StudyList) {
            lines.push_back("  study " + study->UID);
            for (const auto& series : study->SeriesList) {
                std::string line = "    series " + series->UID + " " + series->modality + ":";
                for (const auto& file : series->FileList) {
                    line += " " + (file->seq ? std::to_string(*file->seq) : std::string("-"));
                }
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// Series 1.2.3.1101 lists 1 2 3 although four files belong to it, because the duplicate instance 2
// is kept once. The CT series ends at 2, since the localizer numbered 3 is not filed.
const std::vector<std::string> expectedTree = {
    "DOE^ANNA / P1",
    "  study 1.2.3.11",
    "    series 1.2.3.1101 MR: 1 2 3",
    "    series 1.2.3.1102 MR: 1",
    "  study 1.2.3.12",
    "    series 1.2.3.1201 CT: 1 2",
    "ROE^BRAD / P2",
    "  study 1.2.3.21",
    "    series 1.2.3.2101 CT: 1",
    "  study 1.2.3.22",
    "    series 1.2.3.2201 MR: 1",
    "    series 1.2.3.2202 MR: 1",
};

// Series lines give the patient, study and series index, each counted from 0 within its parent:
// "series 1 1 1" is the second series of the second patient's second study. A patient's line comes
// before those of its series.
const std::vector<std::string> expectedNotices = {
    "start Scanning... | Scanning... | disabled",
    "patient 0",
    "series 0 0 0",
    "series 0 0 1",
    "series 0 1 0",
    "patient 1",
    "series 1 0 0",
    "series 1 1 0",
    "series 1 1 1",
    "complete Scan Complete. | Anonymize & Upload | enabled",
    "closing boxes on on select row 0",
};

TEST_F(ScanTree, ScanFilesTheTreeCountsItAndNotifiesTheMainThreadInOrder) {
    scanSource();

    EXPECT_EQ(describeTree(tree), expectedTree);
    EXPECT_EQ(recorder->milestones(), expectedNotices);
    // One progress notice per file read: 13 files pass the skip rules, 10 are filed
    // (the duplicate instance counts again); the count only grows.
    const std::vector<std::string> progress = recorder->progress();
    // Under the root lie 14 images, the link and notes.txt, 16 entries in all. Leaving out
    // small.dcm, DICOMDIR and the link gives 13; of those the scout, the report and the notes are
    // read but not filed, which leaves 10.
    ASSERT_EQ(progress.size(), 13U);
    EXPECT_EQ(progress.back(), "2 Patients, 10 DICOM files found");
    // Compares the number after the comma, so "2 Patients, 10 DICOM files found" counts as 10.
    // Equal neighbours are allowed, because a file that is read but not filed leaves the count as
    // it was.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(a.find(", ") + 2)) < std::stoi(b.substr(b.find(", ") + 2));
    }));
    EXPECT_EQ(session.filesToUpload, 10);
    EXPECT_EQ(tree.nameCount, 2);
    EXPECT_TRUE(session.scanned);
    EXPECT_FALSE(session.scanning);
}

TEST_F(ScanTree, SecondScanRemovesTheOldRowsAndTreeBeforeReading) {
    scanSource();
    recorder->lines.clear();
    // Left true from the first scan, this would end the second wait at once.
    recorder->finished = false;
    // A scan does not start while the session is marked as scanned.
    session.scanned = false;
    recorder->wizard.save = true;
    scanSource();

    std::vector<std::string> expected = expectedNotices;
    expected.insert(expected.begin() + 1, "remove rows 2");
    // The completion line stood at index 9 and moved to 10 with the line inserted above. Only its
    // button title differs, because the wizard now answers save.
    expected[10] = "complete Scan Complete. | Anonymize & Save | enabled";
    EXPECT_EQ(recorder->milestones(), expected);
    EXPECT_EQ(describeTree(tree), expectedTree);
    EXPECT_EQ(session.filesToUpload, 10);
}

TEST_F(ScanTree, NoScanStartsWhileScannedOrWithoutASource) {
    const std::vector<std::pair<bool, std::optional<fs::path>>> cases = {
        {true, root},
        {false, std::nullopt},
        {false, fs::path()},
    };
    // One recorder serves all the cases, so a notice from any of them would stay in lines and fail
    // the check.
    for (const auto& [scanned, source] : cases) {
        session.scanned = scanned;
        session.fileURL = source;
        OpticalHelper::scanFiles(tree, session, scanQueue, recorder);
        scanQueue.sync([] {});
        main->drain();
        EXPECT_TRUE(recorder->lines.empty());
        EXPECT_FALSE(session.scanning);
        EXPECT_EQ(session.scanned, scanned);
    }
}

TEST_F(ScanTree, ScanWithoutObserverStillFilesTheTree) {
    session.fileURL = root;
    OpticalHelper::scanFiles(tree, session, scanQueue, nullptr);
    // With no recorder observing, finished is never set, so the session's own flags show the end.
    // Testing scanning alone would succeed before the scan had begun.
    ASSERT_TRUE(main->runUntil([this] { return session.scanned && !session.scanning; }, std::chrono::seconds(30)));
    main->drain();
    EXPECT_EQ(describeTree(tree), expectedTree);
    EXPECT_EQ(session.filesToUpload, 10);
}

}  // namespace
