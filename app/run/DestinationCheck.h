#pragma once

#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/RunSettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class PatientTree;

// Before a run that saves: the files it would write must not land on anything already in the
// destination (a file an earlier run saved there, say), since a run never replaces what it did
// not write. Main thread only.
class DestinationCheck {
public:
    DestinationCheck() = delete;

    // True, with a critical alert saying what is in the way and what to change, when the run
    // would save a file where something already stands; nothing is written then.
    static bool refusesStart(const PatientTree& tree, const RunSettings& settings, const NewIdentityTexts& texts);

    // The alert's text for what stands in the destination's way; a free start is advised only
    // where the user numbers the patients (saving only).
    static std::string refusal(const std::filesystem::path& destination,
                               const std::vector<std::filesystem::path>& taken, const RunSettings& settings,
                               std::optional<std::int64_t> freeStart);
};
