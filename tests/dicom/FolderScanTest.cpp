/*
 * Tests the folder scan from the listing of a tree to the notices it sends to the main thread.
 * Small tests check the order of the listing and which files are worth reading. The FolderScanRun
 * tests run whole scans on a worker queue, with a stub reader or with the real DICOM reader whose
 * read calls are made to fail. They then compare three results: the recorder's lines, the files
 * the tree keeps as not read, and the session's counters and flags. Those results may be compared
 * only once the scan has ended and the main queue is drained.
 */
#include "ScanRecorder.h"

#include "dicom/DICOMFileReader.h"
#include "dicom/FolderScan.h"
#include "dicom/OpticalHelper.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds real files below a temporary folder that lives as long as this object.
class TemporaryTree {
public:
    // Creates missing parent folders, so a test names just its files. The content is filler, which
    // suits tests that look at size and name or use a stub reader.
    fs::path file(const std::string& relative, std::size_t size) const {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    TempFolder folder;
    // Refers to the path inside folder, so it must stay declared after folder.
    const fs::path& root = folder.path();
};

// Names relative to the root keep the random temporary path out of the expected values.
std::vector<std::string> relativeNames(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::path& path : paths) {
        names.push_back(path.lexically_relative(root).string());
    }
    return names;
}

TEST(FolderScan, ListsEachFolderBeforeItsContentsInNameOrderWithoutFollowingLinks) {
    TemporaryTree tree;
    tree.file("b/z", 1);
    tree.file("b/.hidden", 1);
    tree.file("a", 1);
    tree.file("c.app/Contents/file", 1);
    // The link leads to b, but the expected list holds "linked" alone, without b's files beneath
    // it. Following links could list files twice or run in circles.
    fs::create_directory_symlink(tree.root / "b", tree.root / "linked");

    EXPECT_EQ(relativeNames(FolderScan::listTree(tree.root), tree.root),
              (std::vector<std::string>{"a", "b", "b/.hidden", "b/z", "c.app", "c.app/Contents", "c.app/Contents/file",
                                        "linked"}));
}

TEST(FolderScan, MissingRootListsNothing) {
    EXPECT_TRUE(FolderScan::listTree("/nonexistent/scan/root").empty());
}

TEST(FolderScan, ReadsOnlyRegularFilesOverTheThresholdNotNamedDICOMDIR) {
    TemporaryTree tree;
    const fs::path big = tree.file("big", 5121);
    fs::create_symlink(big, tree.root / "link-to-big");
    const std::vector<std::pair<fs::path, bool>> cases = {
        {tree.file("exactly-threshold", 5120), false},
        {tree.file("empty", 0), false},
        {big, true},
        {tree.file("DICOMDIR", 9000), false},
        {tree.file("dicomdir", 9000), true},
        {tree.file("sub/DICOMDIR.bak", 9000), true},
        {tree.root / "link-to-big", false},
        {tree.root / "sub", false},
        {tree.root / "missing", false},
    };
    for (const auto& [path, read] : cases) {
        EXPECT_EQ(FolderScan::isCandidate(path), read) << path;
    }
}

// A CT image the reader files, larger than the scan's threshold.
std::vector<std::uint8_t> imageBytes(int number) {
    // The patient, study and series are the same for each number, so files made here are filed
    // under one patient and one series. The 6000 bytes of pixels lift the file over the size
    // limit.
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.1")
        .element(0x0008, 0x0060, "CS", "CT")
        .element(0x0010, 0x0010, "PN", "DOE^JOHN")
        .element(0x0010, 0x0020, "LO", "P1")
        .element(0x0020, 0x000D, "UI", "1.2.3.40")
        .element(0x0020, 0x000E, "UI", "1.2.3.41")
        .element(0x0020, 0x0013, "IS", std::to_string(number) + " ")
        .element(0x7FE0, 0x0010, "OW", std::vector<std::uint8_t>(6000, 0))
        .bytes();
}

// The file open at a descriptor.
fs::path openFile(int fd) {
    // The read hook receives just a descriptor; Linux shows the path behind it as a link in /proc.
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
}

// Keeps the order in which the tree recorded the files, and reduces each to its name and reason.
std::vector<std::pair<std::string, std::string>> notReadOf(const PatientTree& tree) {
    std::vector<std::pair<std::string, std::string>> unread;
    for (const UnreadFile& file : tree.notReadSnapshot()) {
        unread.emplace_back(file.url.filename().string(), file.reason);
    }
    return unread;
}

class FolderScanRun : public ScanTestBase {
protected:
    // Runs one scan to its end before it returns, so readers may capture a test's local variables
    // by reference. The tree handed to the scan is the fixture's. A failed wait returns from this
    // helper alone, not from the calling test.
    void scan(const fs::path& root, FolderScan::ReadFile readFile, std::shared_ptr<ScanCancel> cancel = nullptr,
              FolderScan::ListFolder listFolder = {}) {
        auto folderScan =
            std::make_shared<FolderScan>(root, tree, session, recorder, std::move(cancel), std::move(readFile));
        folderScan->setListFolder(std::move(listFolder));
        // The job holds its own reference to the scan, which keeps it alive on the worker even if
        // the wait fails.
        scanQueue.async([folderScan] { folderScan->run(); });
        ASSERT_TRUE(waitForScan());
        // Notices still queued for the main thread are delivered before a test compares them.
        main->drain();
        EXPECT_FALSE(recorder->offMainThread);
    }
};

TEST_F(FolderScanRun, TreeWithoutReadableFilesEndsWithTheNoFilesAlertOnly) {
    // This local tree of files hides the fixture's patient tree of the same name; scan() still
    // uses the fixture's.
    TemporaryTree tree;
    // One file sits exactly on the size limit and the other is excluded by name, so neither
    // reaches the reader.
    tree.file("small", 5120);
    tree.file("DICOMDIR", 6000);
    std::vector<fs::path> read;
    scan(tree.root, [&](const fs::path& path) {
        read.push_back(path);
        return 0;
    });

    EXPECT_TRUE(read.empty());
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{
                  "start Scanning... | Scanning... | disabled",
                  "alert critical No DICOM files were found in the selected folder. Please select a different "
                  "folder. [OK]",
                  "closing boxes select row 0"}));
    // A scan that found nothing still counts as done.
    EXPECT_TRUE(session.scanned);
    EXPECT_FALSE(session.scanning);
    EXPECT_EQ(session.filesToUpload, 0);
}

TEST_F(FolderScanRun, FilesTheReaderRefusesCountNothing) {
    TemporaryTree tree;
    tree.file("one", 6000);
    tree.file("two", 6000);
    // A result of 0 means that the file was looked at but not filed. Progress is still reported
    // once per file, with the counts unchanged.
    scan(tree.root, [](const fs::path&) { return 0; });
    EXPECT_EQ(recorder->progress(),
              (std::vector<std::string>{"0 Patients, 0 DICOM files found", "0 Patients, 0 DICOM files found"}));
    EXPECT_TRUE(recorder->milestones()[1].starts_with("alert critical"));
}

TEST_F(FolderScanRun, ReaderFailureOnOneFileCountsItAsNotFiled) {
    TemporaryTree tree;
    tree.file("a-throws", 6000);
    tree.file("b-files", 6000);
    scan(tree.root, [](const fs::path& path) -> std::int64_t {
        if (path.filename() == "a-throws") {
            // An exception must not end the scan: the second file is still filed. Unlike a
            // returned failure, it adds nothing to the status line's count of files that could not
            // be read.
            throw std::runtime_error("unreadable");
        }
        return 1;
    });
    EXPECT_EQ(session.filesToUpload, 1);
    EXPECT_EQ(recorder->milestones()[1], "complete Scan Complete. | Anonymize & Upload | enabled");
}

// A damaged directory block fails a folder's listing ("Bad message"), at once or part way: the
// files listed before the failure are read, and the folder is kept with the system's reason, since
// the files in it were never found.
TEST_F(FolderScanRun, FoldersWhoseListingFailsAreKeptWithTheSystemsReason) {
    TemporaryTree files;
    for (const char* name : {"a/image", "b/image", "c/1-image", "c/2-image", "d/unreadable"}) {
        files.file(name, 6000);
    }
    const auto failing = [&](const fs::path& folder, std::error_code& error) {
        std::vector<fs::path> listed = FolderScan::systemListing(folder, error);
        // The system lists in no fixed order; sorting makes sure that c keeps "1-image" when its
        // list is cut to one entry.
        std::sort(listed.begin(), listed.end());
        if (folder.filename() == "b" || folder.filename() == "c") {
            // Folder b fails at once with nothing listed, and c fails after its first file.
            error = std::make_error_code(std::errc::bad_message);
            listed.resize(folder.filename() == "c" ? 1 : 0);
        }
        return listed;
    };
    std::vector<std::string> read;
    scan(
        files.root,
        [&](const fs::path& file) -> FolderScan::ReadResult {
            read.push_back(file.lexically_relative(files.root).string());
            return file.filename() == "unreadable" ? FolderScan::ReadResult::failed("a read failed") : 1;
        },
        nullptr, failing);

    EXPECT_EQ(read, (std::vector<std::string>{"a/image", "c/1-image", "d/unreadable"}));
    EXPECT_EQ(notReadOf(tree), (std::vector<std::pair<std::string, std::string>>{
                                   {"b", "its contents could not be listed: Bad message"},
                                   {"c", "its contents could not be listed: Bad message"},
                                   {"unreadable", "a read failed"}}));
    // Files and folders are counted apart: one failed read in d, and the two listings of b and c.
    EXPECT_EQ(recorder->milestones()[1],
              "complete Scan Complete. 1 file and 2 folders could not be read. | Anonymize & Upload | enabled");
}

TEST_F(FolderScanRun, CancelledScanStopsBetweenFilesAndReportsNoOutcome) {
    TemporaryTree tree;
    for (int i = 0; i < 6; ++i) {
        tree.file("file" + std::to_string(i), 6000);
    }
    auto cancel = std::make_shared<ScanCancel>();
    int reads = 0;
    scan(
        tree.root,
        [&](const fs::path&) {
            // Cancelling from inside the second read lets that read finish; the scan then stops
            // before the third of the six files.
            if (++reads == 2) {
                cancel->cancel();
            }
            return 1;
        },
        cancel);

    EXPECT_EQ(reads, 2);
    // A cancelled scan gives neither an alert nor a completion line, and the files already read do
    // not show up in filesToUpload.
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{"start Scanning... | Scanning... | disabled", "cancelled"}));
    EXPECT_FALSE(session.scanning);
    EXPECT_EQ(session.filesToUpload, 0);
}

TEST_F(FolderScanRun, StartNoticeRemovesTheEarlierTreeBeforeTheFirstFileIsRead) {
    {
        const std::lock_guard lock(tree.mutex);
        // Two empty records stand for the result of an earlier scan; nameCount is set to match
        // them.
        tree.records.push_back(std::make_shared<PatientInfo>());
        tree.records.push_back(std::make_shared<PatientInfo>());
    }
    tree.nameCount = 2;
    // With save chosen, the button title in the completion line becomes "Anonymize & Save" instead
    // of the upload title.
    recorder->wizard.save = true;
    TemporaryTree files;
    files.file("image", 6000);
    std::vector<std::size_t> patientsSeenByReader;
    std::vector<std::size_t> linesSeenByReader;
    scan(files.root, [&](const fs::path&) {
        const std::lock_guard lock(tree.mutex);
        patientsSeenByReader.push_back(tree.records.size());
        linesSeenByReader.push_back(recorder->lines.size());
        return 1;
    });

    EXPECT_EQ(patientsSeenByReader, std::vector<std::size_t>{0});
    // When the reader is first called, two lines are already recorded, the start and the removal
    // of the two rows, so new patients can never mix with old ones.
    EXPECT_EQ(linesSeenByReader, std::vector<std::size_t>{2});
    EXPECT_EQ(tree.nameCount, 0);
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"start Scanning... | Scanning... | disabled", "remove rows 2",
                                                         "progress 0 Patients, 1 DICOM files found",
                                                         "complete Scan Complete. | Anonymize & Save | enabled",
                                                         "closing boxes select row 0"}));
    EXPECT_EQ(session.filesToUpload, 1);
}

// Reads of a few files fail for real causes: a read error from the device, a file cut short
// while the reader reads it, a file gone between the listing and its turn. Each is kept with why,
// the others are filed as before, and the status line says how many.
TEST_F(FolderScanRun, FilesWhoseReadsFailAreKeptWithWhyAndTheEndSaysHowMany) {
    TempFolder folder;
    for (const char* name : {"a-good", "b-error", "c-cut", "d-good", "e-gone"}) {
        // The first letter gives the image number: "a-good" is 1 and "e-gone" is 5.
        folder.write(name, imageBytes(name[0] - 'a' + 1));
    }
    auto reader = std::make_shared<DICOMFileReader>(tree, recorder.get());
    reader->setReadChunk([](int fd, std::uint8_t* data, std::size_t count) -> ssize_t {
        const fs::path file = openFile(fd);
        if (file.filename() == "b-error") {
            errno = EIO;
            return -1;
        }
        // The size check makes the cut happen once. The file is shortened after it was opened, so
        // the reader finds fewer bytes than it had reason to expect.
        if (file.filename() == "c-cut" && fs::file_size(file) > 1000) {
            fs::resize_file(file, 1000);
        }
        return ::read(fd, data, count);
    });
    const FolderScan::ReadFile reading = OpticalHelper::readingWith(reader);
    scan(folder.path(), [&](const fs::path& file) {
        // By the time the first file is read the folder has been listed, so "e-gone" is known by
        // name but missing when its turn comes.
        if (file.filename() == "a-good") {
            fs::remove(folder.path() / "e-gone");
        }
        return reading(file);
    });

    EXPECT_EQ(notReadOf(tree), (std::vector<std::pair<std::string, std::string>>{
                                   {"b-error", "a read failed: Input/output error"},
                                   {"c-cut", "it was cut short while it was read"},
                                   {"e-gone", "it was no longer there when its turn came"}}));
    // The two good files share one patient and one series, so each of these is announced once, by
    // the first file.
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{"start Scanning... | Scanning... | disabled", "patient 0", "series 0 0 0",
                                        "complete Scan Complete. 3 files could not be read. | Anonymize & Upload | "
                                        "enabled",
                                        "closing boxes on select row 0"}));
    EXPECT_EQ(recorder->progress().back(), "1 Patients, 2 DICOM files found");
    EXPECT_EQ(session.filesToUpload, 2);
    EXPECT_TRUE(session.scanned) << "the source is there: scanning it again reads the same";
}

// Mended: a source none of whose files could be read said "No DICOM files were found", and the
// files not read stayed listed for the next scan when nothing had been filed.
TEST_F(FolderScanRun, AScanThatCouldReadNothingSaysSoAndTheNextScanStartsAfresh) {
    TempFolder folder;
    folder.write("a", imageBytes(1));
    folder.write("b", imageBytes(2));
    auto reader = std::make_shared<DICOMFileReader>(tree, recorder.get());
    // Shared with the read hook by reference and changed only between the two scans, when no read
    // is running.
    bool failing = true;
    reader->setReadChunk([&failing](int fd, std::uint8_t* data, std::size_t count) -> ssize_t {
        if (failing) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, data, count);
    });
    scan(folder.path(), OpticalHelper::readingWith(reader));
    // Unread files take the place of the alert about no DICOM files, and the button stays disabled
    // because nothing was filed.
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{
                  "start Scanning... | Scanning... | disabled",
                  "complete Scan Complete. 2 files could not be read. | Anonymize & Upload | disabled",
                  "closing boxes select row 0"}));
    EXPECT_EQ(tree.notReadCount(), 2u);
    EXPECT_EQ(session.filesToUpload, 0);

    failing = false;
    // Clears what the first scan left in the session and the recorder, so that the checks below
    // speak of the second scan alone. The list of unread files is deliberately left for the scan
    // itself to empty.
    session.scanned = false;
    recorder->lines.clear();
    recorder->finished = false;
    scan(folder.path(), OpticalHelper::readingWith(reader));
    EXPECT_EQ(tree.notReadCount(), 0u);
    // Counted from zero: the start, the patient, the series, then the completion line.
    EXPECT_EQ(recorder->milestones()[3], "complete Scan Complete. | Anonymize & Upload | enabled");
}

// The source's volume taken away after two files, between two files or under a read: the file
// that showed it and every file after it are named, nothing more is read, and the source counts as
// not scanned, so that it is scanned again, whole, when it is back.
TEST_F(FolderScanRun, ASourceGoneMidScanNamesEveryFileLeftAndIsScannedAgain) {
    // The two cases differ in the kind of source, which decides the wording, and in the moment of
    // loss: between two files or in the middle of a read.
    const struct {
        bool disc;
        bool underARead;
        const char* reason;
        const char* status;
    } cases[] = {
        {true, false, "the disc was taken out during the scan",
         "The disc was taken out during the scan: 3 files could not be read. Put it back and scan it again."},
        {false, true, "the folder went away during the scan",
         "The folder went away during the scan: 3 files could not be read. Choose it again when it is back."},
    };
    for (const auto& sourceCase : cases) {
        SCOPED_TRACE(sourceCase.reason);
        // Both cases run on the same fixture, so the tree, the recorder and the session are set
        // back before each.
        tree.clear();
        recorder->lines.clear();
        recorder->finished = false;
        session.scanned = false;
        session.sourceIsDisc = sourceCase.disc;
        TempFolder drive;
        const fs::path volume = drive.path() / "VOLUME";
        fs::create_directories(volume / "sub");
        for (int i = 1; i <= 5; ++i) {
            const auto bytes = imageBytes(i);
            // Files 1 to 3 lie in the volume itself and 4 and 5 in its subfolder, so the loss also
            // has to cover files in a folder not yet reached by the reader.
            std::ofstream(volume / (i <= 3 ? "" : "sub") / ("IM" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // Renaming makes the whole path vanish at once, while a file that is already open stays
        // open.
        const auto takeAway = [&] { fs::rename(volume, drive.path() / "AWAY"); };
        auto reader = std::make_shared<DICOMFileReader>(tree, recorder.get());
        reader->setReadChunk([&](int fd, std::uint8_t* data, std::size_t count) -> ssize_t {
            // The volume goes first and the error follows, so the scan finds the source missing
            // when it looks into why the read failed.
            if (sourceCase.underARead && openFile(fd).filename() == "IM3") {
                takeAway();
                errno = ENODEV;
                return -1;
            }
            return ::read(fd, data, count);
        });
        const FolderScan::ReadFile reading = OpticalHelper::readingWith(reader);
        std::vector<std::string> read;
        scan(volume, [&](const fs::path& file) {
            read.push_back(file.filename().string());
            const FolderScan::ReadResult result = reading(file);
            // The file has been read completely by now, so IM2 still counts as filed and IM3 is
            // the first one missed.
            if (!sourceCase.underARead && file.filename() == "IM2") {
                takeAway();
            }
            return result;
        });

        // Lost during a read, IM3 has already been handed to the reader; lost between files, it
        // never is. IM4 and IM5 are not tried in either case.
        EXPECT_EQ(read, (std::vector<std::string>(sourceCase.underARead ? std::vector<std::string>{"IM1", "IM2", "IM3"}
                                                                         : std::vector<std::string>{"IM1", "IM2"})));
        // IM4 and IM5 can be named although their folder is gone, because the listing was made
        // before the loss.
        EXPECT_EQ(notReadOf(tree), (std::vector<std::pair<std::string, std::string>>{
                                       {"IM3", sourceCase.reason}, {"IM4", sourceCase.reason}, {"IM5", sourceCase.reason}}));
        const auto milestones = recorder->milestones();
        ASSERT_GE(milestones.size(), 2u);
        // The completion line is the last but one, followed by the closing of the boxes. The
        // button is enabled since two files were filed.
        EXPECT_EQ(milestones[milestones.size() - 2],
                  "complete " + std::string(sourceCase.status) + " | Anonymize & Upload | enabled");
        EXPECT_EQ(recorder->progress().back(), "1 Patients, 2 DICOM files found");
        EXPECT_EQ(session.filesToUpload, 2);
        EXPECT_FALSE(session.scanned);
    }
}

// The scan page reads the files not read on the main thread while the worker adds to them.
TEST_F(FolderScanRun, FilesNotReadAreReadOnTheMainThreadWhileTheScanAddsThemRaceFree) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i) {
        folder.write("IM" + std::to_string(i), imageBytes(i));
    }
    auto reader = std::make_shared<DICOMFileReader>(tree, recorder.get());
    // Failing each read makes each of the 20 files add an entry, which gives the two threads as
    // many chances as possible to meet.
    reader->setReadChunk([](int, std::uint8_t*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    });
    // Started here and not through scan(), because this test has to look at the list while the
    // worker is still running.
    auto folderScan = std::make_shared<FolderScan>(folder.path(), tree, session, recorder, nullptr,
                                                   OpticalHelper::readingWith(reader));
    scanQueue.async([folderScan] { folderScan->run(); });
    std::size_t seen = 0;
    ASSERT_TRUE(main->runUntil(
        [&] {
            // The condition runs on the main thread again and again, and takes a copy of the list
            // each time.
            seen = std::max(seen, tree.notReadSnapshot().size());
            return recorder->finished;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(tree.notReadCount(), 20u);
    // How many entries are seen along the way depends on timing, so only the upper bound is
    // certain; the total is checked after the end.
    EXPECT_LE(seen, 20u);
}

// An entry the listing finds but whose attributes cannot be read (a damaged disc's inode; here a
// path past the system's length limit, which fails alike for root) is named, not skipped.
TEST_F(FolderScanRun, AnEntryThatCannotBeLookedAtIsNamed) {
    TempFolder folder;
    fs::path deep = folder.path();
    // Each round adds 201 characters, so the folder's path ends at 3900 or more. With a slash and
    // a name of 250 characters the file's path is at least 4151 long, past the Linux limit of
    // 4096.
    while (deep.string().size() < 3900) {
        deep /= std::string(200, 'd');
    }
    fs::create_directories(deep);
    folder.write("image", imageBytes(1));
    const int parent = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    // The file is created relative to the open folder, so the system is given just the short name;
    // by its full path it could not be created.
    const int file = ::openat(parent, std::string(250, 'f').c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(parent);
    ASSERT_GE(file, 0);
    const auto bytes = imageBytes(2);
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);

    auto reader = std::make_shared<DICOMFileReader>(tree, recorder.get());
    scan(folder.path(), OpticalHelper::readingWith(reader));
    // Listing the folder yields the name, but asking for the file's attributes by full path fails,
    // and that error becomes the reason.
    EXPECT_EQ(notReadOf(tree), (std::vector<std::pair<std::string, std::string>>{
                                   {std::string(250, 'f'), "it could not be looked at: File name too long"}}));
    // The ordinary image is filed as usual, so the button is enabled despite the unread file.
    EXPECT_EQ(recorder->milestones()[3], "complete Scan Complete. 1 file could not be read. | Anonymize & Upload | enabled");
}

}  // namespace
