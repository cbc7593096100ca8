#pragma once

#include "anonymizer/IdentityLimits.h"
#include "anonymizer/NewIdentityTexts.h"
#include "anonymizer/RunSettings.h"

#include <string>

class PatientTree;

// Before a run: a new name or ID, with the sequence number and timepoint letters the run adds,
// must fit its element, or the files would carry a value DICOM cannot hold (and two patients
// could share a folder cut to the same length). Main thread only.
class NewIdentityLength {
public:
    NewIdentityLength() = delete;

    // True, with a critical alert naming the field and its limit, when the run would write a
    // name or ID too long for the images; nothing is written then.
    static bool refusesStart(const PatientTree& tree, const RunSettings& settings, const NewIdentityTexts& texts);

    // The alert's message and informative text; fromPortal: the text is the portal's, which
    // the user cannot change.
    static std::string message(const IdentityOverLimit& over, bool fromPortal);
    static std::string informativeText(const IdentityOverLimit& over, bool fromPortal);
};
