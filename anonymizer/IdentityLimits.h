#pragma once

#include "anonymizer/PatientNaming.h"
#include "anonymizer/RunSettings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class PatientTree;

// A new name or ID longer than its element may hold, as the run would write it.
struct IdentityOverLimit {
    // The name; else the ID.
    bool name = false;
    // What counts against the limit: the whole ID, or the name's longest component group.
    std::size_t characters = 0;
    std::size_t limit = 0;
    // What the run appends to the text it was given.
    bool sequenceNumber = false;
    bool timepointLetters = false;
};

// How long a new name or ID may be: a Person Name holds 64 characters in each component group
// (the parts between "=" signs), a Patient ID (a Long String) 64 characters. Only printable ASCII
// is written into a new identity, so each byte is one character in any set the files use.
class IdentityLimits {
public:
    IdentityLimits() = delete;

    static constexpr std::size_t nameGroupLimit = 64;
    static constexpr std::size_t idLimit = 64;

    // The characters of the name's longest component group.
    static std::size_t nameCharacters(std::string_view name);

    // The first of the name and the ID that a pass from `base` would write longer than its
    // element allows, with the widest sequence number it hands out and the longest timepoint
    // letters any selected patient's studies draw; absent when both fit. Takes the tree's lock.
    static std::optional<IdentityOverLimit> firstOverLimit(const PatientTree& tree, const RunSettings& settings,
                                                           const NamingBase& base);

    // Why the run does not start, as one field of the report (no comma, no quote).
    static std::string runRefusal(const IdentityOverLimit& over);
};
