#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

// One file of the source opened for reading. When it cannot be read, failure() says why in a few
// words without a comma: the scan names every file it found but could not read.
class SourceFile {
public:
    // Reads up to count bytes from the descriptor and returns how many (0 at the end of the
    // file), or -1 with errno set, as read(2) does. Tests put a failing one in its place.
    using ReadChunk = std::function<ssize_t(int fd, std::uint8_t* data, std::size_t count)>;

    // Opens the file and takes its size; a null readChunk reads with read(2).
    SourceFile(const std::filesystem::path& path, ReadChunk readChunk);
    ~SourceFile();

    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The size when it was opened.
    std::uintmax_t size() const { return size_; }
    // Fills data with the next bytes; false when a read fails or the file ends first.
    bool readExactly(std::span<std::uint8_t> data);
    const std::string& failure() const { return failure_; }

private:
    ReadChunk readChunk_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    std::string failure_;
};
