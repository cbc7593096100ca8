/*
 * Walks from the destination down through the wanted folders, holding one open descriptor at a
 * time and creating and opening each next name relative to it. Working from descriptors instead of
 * whole paths means that a folder already entered cannot be swapped for a link to redirect the
 * later steps. Each object owns its descriptor, and moving it passes that ownership on.
 */
#include "anonymizer/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC closes the descriptor in
// programs started with exec.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

OutputFolder::OutputFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

// The source is left with -1, so its destructor closes nothing.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it has to keep.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

OutputFolder::Opening OutputFolder::open(const std::filesystem::path& destination, const std::filesystem::path& below) {
    Opening opening;
    std::filesystem::path path = destination;
    // Sees `path` as it stands at the moment of failure. It moves the result out, so each call
    // must be returned at once.
    const auto fail = [&opening, &path](int error, bool beneath) {
        opening.failedAt = path;
        opening.failure = std::strerror(error);
        // O_NOFOLLOW refuses a link with ELOOP; anything else that is not a folder gives ENOTDIR.
        opening.inTheWay = beneath && (error == ELOOP || error == ENOTDIR);
        return std::move(opening);
    };
    int fd = ::open(destination.c_str(), folderFlags);
    if (fd < 0 && errno == ENOENT) {
        // A destination that is gone is made again, as the run always did.
        std::error_code error;
        std::filesystem::create_directories(destination, error);
        fd = ::open(destination.c_str(), folderFlags);
    }
    if (fd < 0) {
        return fail(errno, false);
    }
    OutputFolder current(fd, destination);
    for (const auto& piece : below) {
        const std::string name = piece.string();
        // Skipping ".." keeps the walk from climbing out of the destination.
        if (name.empty() || name == "." || name == "..") {
            continue;
        }
        path /= piece;
        // EEXIST also covers a link or a file of that name; the open below tells them from a
        // folder.
        if (::mkdirat(current.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return fail(errno, true);
        }
        const int next = ::openat(current.fd_, name.c_str(), folderFlags | O_NOFOLLOW);
        if (next < 0) {
            return fail(errno, true);
        }
        // The assignment closes the parent's descriptor, which is no longer needed once the child
        // is open.
        current = OutputFolder(next, path);
    }
    opening.folder = std::move(current);
    return opening;
}
