#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes bytes to a file of that name in the folder; returns its path.
    std::filesystem::path write(std::string_view name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};
