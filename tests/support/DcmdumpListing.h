#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One element line of dcmdump's listing.
struct DumpedElement {
    int depth = 0;  // 0 at the top level, +1 per sequence item
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::string vr;                       // "na" and "pi" for items and delimiters
    std::optional<std::uint32_t> length;  // absent for an undefined length ("u/l")
    std::optional<std::string> text;      // the value between [ ], for string VRs
    std::string printed;                  // the value column as printed, trimmed
};

// dcmdump's view of a file (with -Un +L), every element line in order, items and delimiters
// included. Throws when dcmdump cannot be run or fails.
std::vector<DumpedElement> dcmdumpListing(const std::filesystem::path& file);
