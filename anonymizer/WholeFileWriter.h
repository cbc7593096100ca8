#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

// Writes a file so that it is either whole at its name or not there at all: the bytes go to a
// temporary file in the same folder, which replaces the name (rename, atomic within one file
// system) only once every byte was written and the file closed without error. On any failure
// the temporary file is removed and a file already at the name is left as it was.
class WholeFileWriter {
public:
    // Writes up to count bytes to the descriptor and returns how many, or -1 with errno set, as
    // write(2) does. Tests put a failing one in its place.
    using WriteChunk = std::function<ssize_t(int fd, const std::uint8_t* data, std::size_t count)>;

    explicit WholeFileWriter(WriteChunk writeChunk = {});

    // Nothing when the file stands whole at target, else why it was not written.
    std::optional<std::string> write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) const;

private:
    WriteChunk writeChunk_;
};
