#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A file the scan found but could not read, or a folder it could not list, and why (a few plain
// words), so that the report can name it: nothing of the source is dropped in silence.
struct UnreadFile {
    std::filesystem::path url;
    std::string reason;
    // A folder whose contents could not be listed: the files in it were never found.
    bool folder = false;

    // How many there are, in words: "3 files", "1 folder", "3 files and 1 folder".
    static std::string countText(const std::vector<UnreadFile>& unread);
};
