#include "ScanRecorder.h"

#include "dicom/FolderScan.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

class TemporaryTree {
public:
    fs::path file(const std::string& relative, std::size_t size) const {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    TempFolder folder;
    const fs::path& root = folder.path();
};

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

class FolderScanRun : public ScanTestBase {
protected:
    void scan(const fs::path& root, FolderScan::ReadFile readFile, std::shared_ptr<ScanCancel> cancel = nullptr) {
        auto folderScan =
            std::make_shared<FolderScan>(root, tree, session, recorder, std::move(cancel), std::move(readFile));
        scanQueue.async([folderScan] { folderScan->run(); });
        ASSERT_TRUE(waitForScan());
        main->drain();
        EXPECT_FALSE(recorder->offMainThread);
    }
};

TEST_F(FolderScanRun, TreeWithoutReadableFilesEndsWithTheNoFilesAlertOnly) {
    TemporaryTree tree;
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
    EXPECT_TRUE(session.scanned);
    EXPECT_FALSE(session.scanning);
    EXPECT_EQ(session.filesToUpload, 0);
}

TEST_F(FolderScanRun, FilesTheReaderRefusesCountNothing) {
    TemporaryTree tree;
    tree.file("one", 6000);
    tree.file("two", 6000);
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
            throw std::runtime_error("unreadable");
        }
        return 1;
    });
    EXPECT_EQ(session.filesToUpload, 1);
    EXPECT_EQ(recorder->milestones()[1], "complete Scan Complete. | Anonymize & Upload | enabled");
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
            if (++reads == 2) {
                cancel->cancel();
            }
            return 1;
        },
        cancel);

    EXPECT_EQ(reads, 2);
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{"start Scanning... | Scanning... | disabled", "cancelled"}));
    EXPECT_FALSE(session.scanning);
    EXPECT_EQ(session.filesToUpload, 0);
}

TEST_F(FolderScanRun, StartNoticeRemovesTheEarlierTreeBeforeTheFirstFileIsRead) {
    {
        const std::lock_guard lock(tree.mutex);
        tree.records.push_back(std::make_shared<PatientInfo>());
        tree.records.push_back(std::make_shared<PatientInfo>());
    }
    tree.nameCount = 2;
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
    EXPECT_EQ(linesSeenByReader, std::vector<std::size_t>{2});
    EXPECT_EQ(tree.nameCount, 0);
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"start Scanning... | Scanning... | disabled", "remove rows 2",
                                                         "progress 0 Patients, 1 DICOM files found",
                                                         "complete Scan Complete. | Anonymize & Save | enabled",
                                                         "closing boxes select row 0"}));
    EXPECT_EQ(session.filesToUpload, 1);
}

}  // namespace
