#pragma once

#include <cstdint>

// The wizard's operations on the patient tree and the patient list.
class WizardState {
public:
    WizardState() = delete;

    // Empties the patient list and the patient tree. A scan still filling the tree is stopped
    // first (without waiting for it), and the source counts as not scanned, so choosing it
    // again scans it again.
    static void clearPatients();

    // Removes the patient rows and empties every record of the tree, then the tree itself.
    static void emptyPatientTree();

    // Removes rows 0 to rowCount - 1 of the patient table.
    static void removePatientRows(std::int64_t rowCount);

    // Lets go of the tree's thumbnail views and check boxes, which the user interface owns.
    static void releaseViews();
};
