#pragma once

#include <string>

// The question page 5d asks before a save-only run when the new name or ID is empty: what the
// files will carry in its place, told from what the run's own naming writes for it.
class SaveOnlyQuestion {
public:
    SaveOnlyQuestion() = delete;

    // The informative text for the typed name, ID and starting number, and whether the output
    // options give every study a timepoint letter.
    static std::string text(const std::string& newName, const std::string& newID, const std::string& startNumber,
                            bool timepoints);
};
