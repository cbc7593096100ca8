/*
 * Checks what readFile returns and what readFailure reports when opening or reading goes wrong.
 * The tests write real files to a temporary folder and replace the reader's read call through
 * setReadChunk, so a chosen read can fail or the file can change in the middle of reading.
 * readFile returns 1 for a file that was taken and 0 otherwise, and only readFailure tells a
 * failed read from a file that is simply not DICOM.
 */
#include "dicom/DICOMFileReader.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> imageBytes() {
    // The 6000 pixel bytes make the file longer than the reader's first read, so there is a second
    // read for the tests to fail.
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.1")
        .element(0x0010, 0x0010, "PN", "DOE^JOHN")
        .element(0x0020, 0x000D, "UI", "1.2.3.40")
        .element(0x0020, 0x000E, "UI", "1.2.3.41")
        .element(0x7FE0, 0x0010, "OW", std::vector<std::uint8_t>(6000, 0))
        .bytes();
}

// Fails the read numbered `failing` (from 1) with errno, and reads for real otherwise.
SourceFile::ReadChunk failingRead(int failing, int error) {
    // The counter lives inside the lambda, hence mutable, and each call of failingRead starts a
    // new one at 0. With failing = 2, the first call reads for real, the second returns -1, and a
    // third reads for real again, which lets a retry succeed.
    return [failing, error, calls = 0](int fd, std::uint8_t* data, std::size_t count) mutable -> ssize_t {
        if (++calls == failing) {
            errno = error;
            return -1;
        }
        return ::read(fd, data, count);
    };
}

}  // namespace

// A file whose bytes cannot be had is not filed, and the reader says why; a file read whole, DICOM
// or not, leaves no reason behind, also after a failure.
TEST(ReaderReadFailures, AFileThatCannotBeReadIsNotFiledAndTheReaderSaysWhy) {
    const TempFolder folder;
    const fs::path image = folder.write("image", imageBytes());
    std::vector<std::uint8_t> notDicom(6000, 'x');
    const fs::path text = folder.write("text", notDicom);
    // The second read is set to fail for the text file too, yet no reason is expected, which
    // proves that this read never happens. EINTR is the one error here that is retried and not
    // reported.
    const struct {
        const char* label;
        fs::path file;
        SourceFile::ReadChunk read;
        std::int64_t filed;
        std::optional<std::string> why;
    } cases[] = {
        {"read whole", image, {}, 1, std::nullopt},
        {"missing", folder.path() / "missing", {}, 0, "it could not be opened: No such file or directory"},
        {"error in the first bytes", image, failingRead(1, EIO), 0, "a read failed: Input/output error"},
        {"error after the first bytes", image, failingRead(2, EIO), 0, "a read failed: Input/output error"},
        {"medium gone", image, failingRead(2, ENOMEDIUM), 0, "a read failed: No medium found"},
        {"interrupted read tried again", image, failingRead(2, EINTR), 1, std::nullopt},
        {"not DICOM: the rest is never read", text, failingRead(2, EIO), 0, std::nullopt},
        {"read whole after a failure", image, {}, 1, std::nullopt},
    };
    // One reader serves all the cases in order, so a reason left over from an earlier failure
    // would show up in a later case.
    DICOMFileReader reader;
    for (const auto& readCase : cases) {
        SCOPED_TRACE(readCase.label);
        // Set for each case, also when empty, so that the failing read of the case before does not
        // stay in place; an empty one reads normally.
        reader.setReadChunk(readCase.read);
        EXPECT_EQ(reader.readFile(readCase.file), readCase.filed);
        EXPECT_EQ(reader.readFailure(), readCase.why);
        EXPECT_TRUE(reader.rawData().empty());
    }
}

// The file shrinks after the reader took its size: what is left is not taken.
TEST(ReaderReadFailures, AFileCutShortUnderTheReaderIsNotTaken) {
    const TempFolder folder;
    const fs::path image = folder.write("image", imageBytes());
    DICOMFileReader reader;
    reader.setReadChunk([&](int fd, std::uint8_t* data, std::size_t count) -> ssize_t {
        // Shrinks the file on the first read only; after that it has 1000 bytes and the condition
        // is false.
        if (fs::file_size(image) > 1000) {
            fs::resize_file(image, 1000);
        }
        return ::read(fd, data, count);
    });
    EXPECT_EQ(reader.readFile(image), 0);
    EXPECT_EQ(reader.readFailure(), "it was cut short while it was read");
}
