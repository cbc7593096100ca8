#include "anonymizer/WholeFileWriter.h"

#include "anonymizer/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<std::uint64_t> temporaryCount{0};

// A name no other writer uses at the same time, hidden beside the target.
std::string temporaryName(const std::string& target) {
    return "." + target + "." + std::to_string(::getpid()) + "." + std::to_string(temporaryCount.fetch_add(1)) +
           ".part";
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
std::optional<WholeFileWriter::Identity> identityAt(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

// The file system cannot do what was asked, as opposed to refusing it.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Gives the temporary file the target's name only when nothing stands there; 0 or the error.
int publishUnderFreeName(int folder, const std::string& temporary, const std::string& target) {
    if (::renameat2(folder, temporary.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!unsupported(errno)) {
        return errno;
    }
    // File systems without the flag (NFS, some FUSE ones) still refuse a hard link onto a taken
    // name; where neither exists the file is not written rather than written over something.
    if (::linkat(folder, temporary.c_str(), folder, target.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(folder, temporary.c_str(), 0);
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
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Outcome{reason(errno), false, {}};
    }
    Outcome outcome = publishAt(folder, target.filename().string(), bytes, replaceable);
    ::close(folder);
    return outcome;
}

WholeFileWriter::Outcome WholeFileWriter::publish(const OutputFolder& folder, const std::string& name,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::optional<Identity> replaceable) const {
    return publishAt(folder.descriptor(), name, bytes, replaceable);
}

WholeFileWriter::Outcome WholeFileWriter::publishAt(int folder, const std::string& target,
                                                    std::span<const std::uint8_t> bytes,
                                                    std::optional<Identity> replaceable) const {
    Outcome outcome;
    std::string temporary;
    int fd = -1;
    // O_EXCL: never write into a file someone else made under the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
        if (replaceable && identityAt(folder, target) == replaceable) {
            error = ::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0 ? 0 : errno;
        } else {
            error = publishUnderFreeName(folder, temporary, target);
        }
    }
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        outcome.failure = reason(error);
        outcome.nameTaken = error == EEXIST;
        return outcome;
    }
    outcome.published = identityOf(status);
    return outcome;
}
