#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// A file's bytes, for the views that decode an image from it: read whole, or only the part
// that holds one frame. Reads go straight into the buffer they end in, which a caller may keep
// from file to file so that its memory is reused rather than allocated and filled anew.
class FileBytes {
public:
    FileBytes() = delete;

    // Nothing when the file cannot be opened or a read fails.
    static std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path);
    // The whole file into bytes, which keeps its capacity; false (bytes empty) when the file
    // cannot be opened or a read fails.
    static bool read(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
    // The bytes at [start, start + length) of the file into bytes, fewer when the file ends
    // before: the length is checked against the file's size before anything is allocated.
    // False (bytes empty) when the file cannot be opened or a read fails.
    static bool readRange(const std::filesystem::path& path, std::uint64_t start, std::uint64_t length,
                          std::vector<std::uint8_t>& bytes);
};
