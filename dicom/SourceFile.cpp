/*
 * Wraps a POSIX descriptor: the constructor opens the file and records its size, readExactly
 * consumes it in sequence and the destructor closes it. A negative fd_ marks a file that did not
 * open, and errors are kept as text in failure_ rather than thrown.
 */
#include "dicom/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

ssize_t systemRead(int fd, std::uint8_t* data, std::size_t count) {
    return ::read(fd, data, count);
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path, ReadChunk readChunk)
    : readChunk_(readChunk ? std::move(readChunk) : ReadChunk(systemRead)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        failure_ = std::string("it could not be opened: ") + std::strerror(errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // The message is built before close, which may overwrite errno.
        failure_ = std::string("its size could not be read: ") + std::strerror(errno);
        ::close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uintmax_t>(status.st_size);
}

SourceFile::~SourceFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SourceFile::readExactly(std::span<std::uint8_t> data) {
    if (fd_ < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        // A read may return less than asked: for 10 bytes, a first count of 6 makes the next call
        // ask for 4.
        const ssize_t count = readChunk_(fd_, data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failure_ = std::string("a read failed: ") + std::strerror(errno);
            return false;
        }
        if (count == 0) {
            // The file shrank after it was opened: what is left is not the file that was found.
            failure_ = "it was cut short while it was read";
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}
