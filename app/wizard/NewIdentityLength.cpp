/*
 * Stops a run whose new name or ID would be too long. refusesStart gets the naming base from the
 * settings and texts, has IdentityLimits search the patient tree for the first value over its
 * limit, and builds the alert from message and informativeText. Only that first value is reported.
 */
#include "app/wizard/NewIdentityLength.h"

#include "anonymizer/SaveTargets.h"
#include "platform/Alert.h"

bool NewIdentityLength::refusesStart(const PatientTree& tree, const RunSettings& settings,
                                     const NewIdentityTexts& texts) {
    const auto base = SaveTargets::namingBase(settings, texts);
    // Without a naming base there is nothing to measure, and the start is not refused.
    if (!base) {
        return false;
    }
    const auto over = IdentityLimits::firstOverLimit(tree, settings, *base);
    if (!over) {
        return false;
    }
    // A research study's patterns and a second opinion's name come from the portal.
    const bool fromPortal = settings.send && (settings.sendReason == 1 || settings.sendReason == 2);
    showAlert(Alert{AlertStyle::critical, message(*over, fromPortal), informativeText(*over, fromPortal), {}});
    return true;
}

std::string NewIdentityLength::message(const IdentityOverLimit& over, bool fromPortal) {
    return std::string("The ") + (over.name ? "New Patient Name" : "New Patient ID") +
           (fromPortal ? " that Orvane gave" : "") + " is too long to be written into the images.";
}

// An ID of 70 characters with a limit of 64 and a sequence number reads: "With its sequence number
// it has 70 characters; a patient ID may hold at most 64 characters."
std::string NewIdentityLength::informativeText(const IdentityOverLimit& over, bool fromPortal) {
    std::string with;
    if (over.sequenceNumber || over.timepointLetters) {
        with = std::string("With ") + (over.sequenceNumber ? "its sequence number" : "") +
               (over.sequenceNumber && over.timepointLetters ? " and " : "") +
               (over.timepointLetters ? "the timepoint letters" : "") + " it has ";
    } else {
        with = "It has ";
    }
    const std::string limit = over.name ? "a patient name may hold at most " + std::to_string(over.limit) +
                                              " characters (in each part between \"=\" signs)"
                                        : "a patient ID may hold at most " + std::to_string(over.limit) + " characters";
    return with + std::to_string(over.characters) + " characters; " + limit + ". " +
           (fromPortal ? "Please contact Orvane." : "Please use a shorter one.");
}
