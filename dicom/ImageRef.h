#pragma once

#include <cstdint>
#include <filesystem>

// One image of a series: the file it is read from and, in a multi-frame file, its frame
// (numbered from 1; 0 for a single-frame file). Instance numbers cannot name an image: two
// images may share one, a file may lack it, and a multi-frame file's frames are numbered 1
// to n whatever the file's own number is.
struct ImageRef {
    std::filesystem::path file;
    std::int64_t frame = 0;

    bool operator==(const ImageRef&) const = default;
};
