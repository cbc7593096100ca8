#include "anonymizer/WholeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<std::uint64_t> temporaryCount{0};

// A name no other writer uses at the same time, hidden beside the target.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(temporaryCount.fetch_add(1)) + ".part";
    return target.parent_path() / name;
}

std::string reason(int error) {
    return std::strerror(error);
}

ssize_t systemWrite(int fd, const std::uint8_t* data, std::size_t count) {
    return ::write(fd, data, count);
}

}  // namespace

WholeFileWriter::WholeFileWriter(WriteChunk writeChunk)
    : writeChunk_(writeChunk ? std::move(writeChunk) : WriteChunk(systemWrite)) {}

std::optional<std::string> WholeFileWriter::write(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes) const {
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL: never write into a file someone else made under the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return reason(errno);
        }
    }
    if (fd < 0) {
        return reason(EEXIST);
    }
    int error = 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = writeChunk_(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A write that makes no progress without an error would loop for ever.
            error = count < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // Delayed write errors (a full disk on some file systems) surface at close.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return reason(error);
    }
    return std::nullopt;
}
