#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of the kernel's mount table: where something is mounted and what.
struct MountEntry {
    std::string mountPoint;
    std::string source;
    // The table's mount ID: one mount's own while it stands, though the kernel may give it to a
    // later mount once this one has gone.
    std::string mountID;
};

// Reads /proc/self/mountinfo (or a file laid out like it).
class MountTable {
public:
    // Absent when the table cannot be opened; lines that do not parse are left out.
    static std::optional<std::vector<MountEntry>> read(const std::filesystem::path& path);
    static std::optional<MountEntry> parseLine(std::string_view line);
    // The kernel writes space, tab, newline and backslash in paths as \ooo octal escapes.
    static std::string unescape(std::string_view field);
};
