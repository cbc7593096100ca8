#pragma once

#include <string>

// The texts of the new-identity page that an upload for a second opinion or for
// research names its patients with.
struct NewIdentityTexts {
    std::string newPatientName;
    std::string newPatientID;
    std::string RepeatField;
};
