#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// A file's bytes, read whole, for the views that decode an image from it.
class FileBytes {
public:
    FileBytes() = delete;

    // Nothing when the file cannot be opened or a read fails.
    static std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path);
};
