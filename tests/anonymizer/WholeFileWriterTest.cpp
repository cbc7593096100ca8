/*
 * Writes files into fresh temporary folders through WholeFileWriter and checks what the folder
 * holds afterwards: the complete file under its name, or what was there before. The writer's
 * low-level write call can be replaced by a function, and failingAfter builds one that accepts a
 * set number of bytes in short pieces and then reports an error, so a full disk needs no full
 * disk. publish reports a taken name, a failure text and an identity for the published file, and
 * handing that identity to a later publish is what permits a replacement. write gives just the
 * failure text, or nullopt on success.
 */
#include "anonymizer/WholeFileWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    return {std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()};
}

std::string contentsOf(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so a missing file shows up only
    // against contents that are not empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes at most half of what is asked each time, then fails as a full disk does.
WholeFileWriter::WriteChunk failingAfter(std::size_t bytesAccepted, int error) {
    // The running count lives in the lambda itself, hence mutable: it carries over between calls,
    // and a copy of the function goes on counting for itself.
    return [bytesAccepted, error, written = std::size_t{0}](int fd, const std::uint8_t* data,
                                                            std::size_t count) mutable -> ssize_t {
        if (written >= bytesAccepted) {
            errno = error;
            return -1;
        }
        // Asked for 10000 bytes with 10000 allowed, this takes 5001, then 2500 of the remaining
        // 4999. The + 1 keeps a request for a single byte from shrinking to zero, which would be
        // no progress.
        const std::size_t now = std::min({count, bytesAccepted - written, count / 2 + 1});
        written += now;
        // The accepted bytes really reach the file, so a later error strikes when part of it is
        // already on disk.
        return ::write(fd, data, now);
    };
}

const std::vector<std::uint8_t> bytes(10000, 0xAB);

}  // namespace

TEST(WholeFileWriter, WritesTheWholeFileUnderAFreeName) {
    const TempFolder folder;
    const auto target = folder.path() / "0000-0001.dcm";
    // The limit equals the size, so success needs a writer that carries on after short writes; one
    // more call would get ENOSPC.
    EXPECT_EQ(WholeFileWriter(failingAfter(bytes.size(), ENOSPC)).write(target, bytes), std::nullopt);
    EXPECT_EQ(contentsOf(target), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(entriesOf(folder.path()).size(), 1u) << "no temporary file is left";
}

// Whatever stands at the name stays as it was: the writer publishes only under a free name.
TEST(WholeFileWriter, RefusesATakenNameAndLeavesWhatStandsThere) {
    struct Case {
        const char* label;
        std::function<void(const std::filesystem::path& target, const std::filesystem::path& folder)> put;
    };
    const std::vector<Case> cases = {
        {"a file", [](const auto& target, const auto&) { std::ofstream(target) << "an earlier run's file"; }},
        {"an empty file", [](const auto& target, const auto&) { std::ofstream{target}; }},
        {"a folder", [](const auto& target, const auto&) { std::filesystem::create_directory(target); }},
        {"a link to a file",
         [](const auto& target, const auto& folder) {
             std::ofstream(folder / "elsewhere") << "linked to";
             std::filesystem::create_symlink(folder / "elsewhere", target);
         }},
        {"a link to nothing",
         [](const auto& target, const auto& folder) { std::filesystem::create_symlink(folder / "gone", target); }},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        const auto target = folder.path() / "0000-0001.dcm";
        c.put(target, folder.path());
        const auto before = entriesOf(folder.path());
        // symlink_status looks at the name itself, so a link counts as a link even when it leads
        // nowhere.
        const auto statusBefore = std::filesystem::symlink_status(target).type();
        // is_regular_file follows links: for the link to a file, the contents compared are those
        // of the file it points to, which shows that nothing was written through the link.
        const std::string contentsBefore = std::filesystem::is_regular_file(target) ? contentsOf(target) : "";

        const auto outcome = WholeFileWriter().publish(target, bytes);
        EXPECT_TRUE(outcome.nameTaken) << c.label;
        EXPECT_EQ(outcome.failure, "File exists") << c.label;
        EXPECT_EQ(WholeFileWriter().write(target, bytes), "File exists") << c.label;
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), statusBefore) << c.label;
        if (std::filesystem::is_regular_file(target)) {
            EXPECT_EQ(contentsOf(target), contentsBefore) << c.label;
        }
        EXPECT_TRUE(!std::filesystem::is_directory(target) || std::filesystem::is_empty(target)) << c.label;
        auto after = entriesOf(folder.path());
        // A directory iterator promises no order, so both lists are sorted before they are
        // compared.
        std::sort(after.begin(), after.end());
        auto expected = before;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << c.label << ": nothing added, nothing taken away";
    }
}

// A caller may write again a file it published itself, and only while that file is still there.
TEST(WholeFileWriter, ReplacesOnlyTheFileItWasToldItPublished) {
    const TempFolder folder;
    const auto target = folder.path() / "0000-0001.dcm";
    const auto first = WholeFileWriter().publish(target, std::vector<std::uint8_t>(10, 0x01));
    ASSERT_EQ(first.failure, std::nullopt);

    const std::vector<std::uint8_t> again(20, 0x02);
    const auto second = WholeFileWriter().publish(target, again, first.published);
    EXPECT_EQ(second.failure, std::nullopt);
    EXPECT_EQ(contentsOf(target), std::string(again.begin(), again.end()));

    // Someone else's file put under the name since: the old identity no longer stands there.
    std::ofstream(folder.path() / "other") << "someone else's";
    // The rename puts a different file under the same path in one step, so the path alone cannot
    // tell that the published file is gone.
    std::filesystem::rename(folder.path() / "other", target);
    const auto third = WholeFileWriter().publish(target, bytes, second.published);
    EXPECT_TRUE(third.nameTaken);
    EXPECT_EQ(contentsOf(target), "someone else's");
    EXPECT_EQ(entriesOf(folder.path()).size(), 1u);
}

TEST(WholeFileWriter, AFailureLeavesNothingAtTheNameAndNoTemporaryFile) {
    struct Case {
        const char* label;
        WholeFileWriter::WriteChunk chunk;
        std::string reason;
    };
    // With 10000 bytes to write, the limits of 4096 and 100 both strike part-way. A call that
    // returns 0 sets no errno, yet the writer has to give up with a reason and not try for ever.
    const std::vector<Case> cases = {
        {"disk full part-way", failingAfter(4096, ENOSPC), "No space left on device"},
        {"I/O error part-way", failingAfter(100, EIO), "Input/output error"},
        {"no progress", [](int, const std::uint8_t*, std::size_t) -> ssize_t { return 0; }, "Input/output error"},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        const auto target = folder.path() / "0000-0001.dcm";
        EXPECT_EQ(WholeFileWriter(c.chunk).write(target, bytes), c.reason) << c.label;
        EXPECT_TRUE(entriesOf(folder.path()).empty()) << c.label;
    }
}
