#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

class OutputFolder;

// Writes a file so that it is either whole at its name or not there at all: the bytes go to a
// temporary file in the same folder, which takes the name only once every byte was written and
// the file closed without error. It takes the name only when nothing stands there (a file, a
// folder or a link, even a dangling one): the step that publishes it cannot replace anything,
// so a file that appears at the name meanwhile is never lost. On any failure the temporary file
// is removed and whatever stood at the name is left as it was.
class WholeFileWriter {
public:
    // Writes up to count bytes to the descriptor and returns how many, or -1 with errno set, as
    // write(2) does. Tests put a failing one in its place.
    using WriteChunk = std::function<ssize_t(int fd, const std::uint8_t* data, std::size_t count)>;

    // Which file a name held, to tell a file this writer published from one put there since (the
    // time as well, since a freed inode number may be given to a new file).
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    struct Outcome {
        // Why the file was not written; absent when it stands whole at its name.
        std::optional<std::string> failure;
        // The name was taken by something the writer may not replace, which it left as it was.
        bool nameTaken = false;
        // The file published, when it was.
        Identity published;
    };

    explicit WholeFileWriter(WriteChunk writeChunk = {});

    // Nothing when the file stands whole at target, else why it was not written. Replaces nothing.
    std::optional<std::string> write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) const;

    // As write; a file at target that is still `replaceable` (one the caller published there
    // itself) is the one thing it replaces.
    Outcome publish(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                    std::optional<Identity> replaceable = std::nullopt) const;

    // As publish, at the name inside a folder already open: nothing between the two is looked up
    // again, so a folder swapped for a link meanwhile cannot send the file elsewhere.
    Outcome publish(const OutputFolder& folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    std::optional<Identity> replaceable = std::nullopt) const;

private:
    Outcome publishAt(int folder, const std::string& name, std::span<const std::uint8_t> bytes,
                      std::optional<Identity> replaceable) const;

    WriteChunk writeChunk_;
};
