#pragma once

#include <filesystem>
#include <string>

// A file the scan found but could not read, and why (a few plain words, no comma), so that the
// report can name it: nothing of the source is dropped in silence.
struct UnreadFile {
    std::filesystem::path url;
    std::string reason;
};
