/*
 * Funnels every read through readRange, which limits the request to the file's size before
 * readInto allocates and fills the buffer. A whole-file read is a range from 0 with the largest
 * possible length. The caller's vector is resized in place, so its capacity carries over.
 */
#include "viewer/core/FileBytes.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

namespace {

// Reads up to length bytes from where the stream stands into bytes; false on a failed read.
bool readInto(std::ifstream& stream, std::uint64_t length, std::vector<std::uint8_t>& bytes) {
    bytes.resize(static_cast<std::size_t>(length));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Only bad() counts as failure: running into the end of the file sets other flags, and the
    // bytes read so far are kept.
    if (stream.bad()) {
        bytes.clear();
        return false;
    }
    // A file that shrank since its size was taken gives what it still holds.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> FileBytes::read(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    if (!read(path, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

bool FileBytes::read(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    return readRange(path, 0, std::numeric_limits<std::uint64_t>::max(), bytes);
}

bool FileBytes::readRange(const std::filesystem::path& path, std::uint64_t start, std::uint64_t length,
                          std::vector<std::uint8_t>& bytes) {
    // Emptied first, so that every early return below leaves no bytes of an earlier file.
    bytes.clear();
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return false;
    }
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    // A range starting at or past the end succeeds with no bytes.
    if (start >= size || length == 0) {
        return true;
    }
    // start is below size here, so the subtraction cannot wrap: size 100, start 80 and length 50
    // give 20.
    const std::uint64_t available = std::min<std::uint64_t>(length, size - start);
    if (available > std::numeric_limits<std::size_t>::max() ||
        start > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return false;
    }
    if (start > 0 && !stream.seekg(static_cast<std::streamoff>(start))) {
        return false;
    }
    return readInto(stream, available, bytes);
}
