#include "anonymizer/WholeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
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

WholeFileWriter::Identity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// What stands at the name itself (a link is not followed); absent when nothing does.
std::optional<WholeFileWriter::Identity> identityAt(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

// The file system cannot do what was asked, as opposed to refusing it.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Gives the temporary file the target's name only when nothing stands there; 0 or the error.
int publishUnderFreeName(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!unsupported(errno)) {
        return errno;
    }
    // File systems without the flag (NFS, some FUSE ones) still refuse a hard link onto a taken
    // name; where neither exists the file is not written rather than written over something.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        return errno;
    }
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

WholeFileWriter::WholeFileWriter(WriteChunk writeChunk)
    : writeChunk_(writeChunk ? std::move(writeChunk) : WriteChunk(systemWrite)) {}

std::optional<std::string> WholeFileWriter::write(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes) const {
    return publish(target, bytes).failure;
}

WholeFileWriter::Outcome WholeFileWriter::publish(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::optional<Identity> replaceable) const {
    Outcome outcome;
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL: never write into a file someone else made under the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            outcome.failure = reason(errno);
            return outcome;
        }
    }
    if (fd < 0) {
        outcome.failure = reason(EEXIST);
        return outcome;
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
    struct stat status {};
    if (error == 0 && ::fstat(fd, &status) != 0) {
        error = errno;
    }
    // Delayed write errors (a full disk on some file systems) surface at close.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        if (replaceable && identityAt(target) == replaceable) {
            error = std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
        } else {
            error = publishUnderFreeName(temporary, target);
        }
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        outcome.failure = reason(error);
        outcome.nameTaken = error == EEXIST;
        return outcome;
    }
    outcome.published = identityOf(status);
    return outcome;
}
