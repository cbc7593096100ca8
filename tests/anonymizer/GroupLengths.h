#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One group length element of a file and what its group really holds.
struct GroupLength {
    std::uint16_t group = 0;
    // The value the file states.
    std::uint32_t stated = 0;
    // The bytes of the group's elements that follow it, as counted here.
    std::uint64_t counted = 0;
};

// Walks the top-level elements of a DICOM file on its own (Part 10 header,
// file meta group in explicit VR little endian, the data set in the encoding
// its transfer syntax names; nested items skipped whole) and lists every
// (gggg,0000) element with the byte count of its group. Throws
// std::runtime_error when an element runs past the end of the file.
std::vector<GroupLength> groupLengthsOf(const std::filesystem::path& file);

// Fails the running test unless the file has its (0002,0000) and every group
// length it holds equals its group's byte count.
void expectGroupLengthsHold(const std::filesystem::path& file);
