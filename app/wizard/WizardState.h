#pragma once

#include <cstdint>
#include <string>

// The wizard's operations that keep the later pages in line with the user's choices and bring
// the wizard back to a clean state. They change Data and the sheets themselves and announce
// the rest through the navigator, whose pages each change their own controls; with no
// navigator those steps do nothing and the others still run. Main thread only.
class WizardState {
public:
    WizardState() = delete;

    // Page 5d's start button title for the target, then updateOutputOptionsButton and
    // configureCredentialSteps.
    static void updateAnonymizeButtonTitle();

    // The output options are offered for saving only and for research uploads; otherwise
    // they go back to their defaults and no report is shown.
    static void updateOutputOptionsButton();

    // The option fields and the options sheet's controls back to their defaults; the
    // removal options are kept.
    static void resetOutputOptions();

    // Texts, visibility and enabled flags of pages 5c and 5d for the target, reason and
    // study. A research study not chosen yet leaves both pages as they are.
    static void configureCredentialSteps();

    // Everything the user entered back to its start value, except the reason, the study and
    // the portal's lists. The caller removes the thumbnail strip first.
    static void resetSession();

    // Empties the patient list and the patient tree. A scan still filling the tree is stopped
    // first (without waiting for it), and the source counts as not scanned, so choosing it
    // again scans it again. A disc that was the source is set aside: the disc timer does not
    // scan it again while it stays in the drive.
    static void clearPatients();

    // clearPatients without setting a disc aside: for a tree that another source is about to
    // replace.
    static void dropPatients();

    // Removes the patient rows and empties every record of the tree, then the tree itself.
    static void emptyPatientTree();

    // Removes rows 0 to rowCount - 1 of the patient table.
    static void removePatientRows(std::int64_t rowCount);

    // Lets go of the tree's thumbnail views and check boxes, which the user interface owns.
    static void releaseViews();

    // With the strip shown, deselects the patient rows so that the strip goes.
    static void removeThumbnailStrip();

    // A warning asking to go on, with the buttons {firstButton, "Cancel"}; true only for the
    // first.
    static bool confirmDialog(const std::string& firstButton, const std::string& message,
                              const std::string& informativeText);

    // The patients whose box is on or mixed; a patient without a box does not count.
    static std::int64_t tickedPatientCount();

private:
    // When the tree was filled from a disc, the disc timer leaves that mount alone from now on,
    // until it has gone; the disc pages still scan it when asked.
    static void setDiscAside();
};
