#include "anonymizer/WholeFileWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    return {std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()};
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes at most half of what is asked each time, then fails as a full disk does.
WholeFileWriter::WriteChunk failingAfter(std::size_t bytesAccepted, int error) {
    return [bytesAccepted, error, written = std::size_t{0}](int fd, const std::uint8_t* data,
                                                            std::size_t count) mutable -> ssize_t {
        if (written >= bytesAccepted) {
            errno = error;
            return -1;
        }
        const std::size_t now = std::min({count, bytesAccepted - written, count / 2 + 1});
        written += now;
        return ::write(fd, data, now);
    };
}

const std::vector<std::uint8_t> bytes(10000, 0xAB);

}  // namespace

TEST(WholeFileWriter, WritesTheWholeFileAndReplacesAnOldOne) {
    const TempFolder folder;
    const auto target = folder.path() / "0000-0001.dcm";
    std::ofstream(target) << "old";
    EXPECT_EQ(WholeFileWriter(failingAfter(bytes.size(), ENOSPC)).write(target, bytes), std::nullopt);
    EXPECT_EQ(contentsOf(target), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(entriesOf(folder.path()).size(), 1u) << "no temporary file is left";
}

TEST(WholeFileWriter, AFailureLeavesNothingAtTheNameAndNoTemporaryFile) {
    struct Case {
        const char* label;
        WholeFileWriter::WriteChunk chunk;
        std::string reason;
    };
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

TEST(WholeFileWriter, AFolderAtTheNameFailsAndLeavesNoTemporaryFile) {
    const TempFolder folder;
    const auto target = folder.path() / "0000-0001.dcm";
    std::filesystem::create_directory(target);
    EXPECT_NE(WholeFileWriter().write(target, bytes), std::nullopt);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector{target}));
}
