#pragma once

#include "anonymizer/PatientNaming.h"

#include <string>

// The question page 5d asks before a save-only run or a research upload when the new name or ID
// is not given: what the files will carry in its place, told from what the run's own naming
// writes for it.
class IdentityQuestion {
public:
    IdentityQuestion() = delete;

    // A typed name or ID the run takes as none: empty, or blanks alone.
    static bool notGiven(const std::string& typed);

    // The informative text for the mode (NamingMode::saveOnly or NamingMode::research), the typed
    // name, ID and starting number, and whether the output options give every study a timepoint
    // letter.
    static std::string text(NamingMode mode, const std::string& newName, const std::string& newID,
                            const std::string& startNumber, bool timepoints);
};
