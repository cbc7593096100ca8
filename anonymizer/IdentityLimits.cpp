/*
 * Works out, before anything is written, the longest name and ID a pass could produce, and reports
 * the first that exceeds its limit. The walk over the patients under the tree's lock yields two
 * counts and the longest timepoint label; the texts themselves are then formed by PatientNaming
 * after the lock is released. Because the same naming functions build the texts here, a change to
 * numbering or labels there carries over to this check. The result says which parts were appended,
 * and the refusal text is put together from it.
 */
#include "anonymizer/IdentityLimits.h"

#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/Study.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

// The longest timepoint letters the patient's studies can draw: the letters are shuffled among
// them, so any study may get the last.
std::string longestLabel(const PatientInfo& patient, const RunSettings& settings) {
    // No letters are added without timepoints, and an empty label cannot win the length comparison
    // in the caller.
    if (!settings.setTimepoints) {
        return {};
    }
    std::string longest;
    // Only the set of labels matters here, and every shuffle holds the same set, so a fixed index
    // of 0, valid for any bound, stands in for the random draw. With 27 exported studies labelled
    // by study the set runs from A to AA, so the longest has two letters.
    for (const auto& label : PatientNaming::assignTimepoints(settings.timepointStudies(patient), settings.timepointMode(),
                                                             [](std::size_t) { return std::size_t{0}; })) {
        if (label && label->size() > longest.size()) {
            longest = *label;
        }
    }
    return longest;
}

}  // namespace

std::size_t IdentityLimits::nameCharacters(std::string_view name) {
    std::size_t longest = 0;
    // For "AB=CDE" the first pass measures 2 - 0 = 2 and moves on to index 3; the second finds no
    // sign and measures 6 - 3 = 3, the result. An empty name or an empty part counts as 0.
    for (std::size_t from = 0;;) {
        const std::size_t end = name.find('=', from);
        longest = std::max(longest, (end == std::string_view::npos ? name.size() : end) - from);
        if (end == std::string_view::npos) {
            return longest;
        }
        from = end + 1;
    }
}

std::optional<IdentityOverLimit> IdentityLimits::firstOverLimit(const PatientTree& tree, const RunSettings& settings,
                                                                const NamingBase& base) {
    std::int64_t numbered = 0;
    std::int64_t patientsWithFiles = 0;
    std::string label;
    {
        const std::lock_guard lock(tree.mutex);
        for (const auto& patient : tree.records) {
            // The two counts serve different ends: patients with a selected file set the width of
            // the zero padding, while the numbered ones set how far the list entries run.
            patientsWithFiles += patient->hasSelectedFile() ? 1 : 0;
            if (patient->selectionState() == SelectState::noneSelected) {
                continue;
            }
            ++numbered;
            if (const std::string longest = longestLabel(*patient, settings); longest.size() > label.size()) {
                label = longest;
            }
        }
    }
    // With nobody to number, the last entry below would be -1.
    if (numbered == 0) {
        return std::nullopt;
    }
    const int digits = PatientNaming::digitCount(patientsWithFiles, base.startNumber);
    // The numbers handed out run from the first entry to the last; the widest is at one end.
    const std::array<std::int64_t, 2> entries{0, numbered - 1};
    // The name is tried first, so it is the one reported when both are too long.
    for (const bool name : {true, false}) {
        for (const std::int64_t entry : entries) {
            const auto named = PatientNaming::newIdentity(base, entry, digits);
            // A second opinion without a start number forms no identity, so there is nothing to
            // measure.
            if (!named) {
                continue;
            }
            const std::string& given = name ? base.baseName : base.baseID;
            std::string written = name ? named->name : named->id;
            // The new identity is not padded yet, so any growth over the base text comes from the
            // number.
            const bool numberedText = written.size() > given.size();
            // A study's timepoint letters follow the patient's trimmed name; before the
            // padding, since a pad blank is no character of the value.
            const bool lettered = name && !label.empty();
            if (lettered) {
                written = PatientNaming::trimmed(written) + label;
            }
            // The limit for a name applies to each part between = signs, so a long name passes
            // when its parts are short; an ID counts as a whole.
            const std::size_t characters = name ? nameCharacters(written) : written.size();
            const std::size_t limit = name ? nameGroupLimit : idLimit;
            if (characters > limit) {
                return IdentityOverLimit{name, characters, limit, numberedText, lettered};
            }
        }
    }
    return std::nullopt;
}

std::string IdentityLimits::runRefusal(const IdentityOverLimit& over) {
    std::string with;
    // With both flags set this reads " with its sequence number and timepoint letters"; with
    // neither, the clause is left out.
    if (over.sequenceNumber || over.timepointLetters) {
        with = std::string(" with its ") + (over.sequenceNumber ? "sequence number" : "") +
               (over.sequenceNumber && over.timepointLetters ? " and " : "") +
               (over.timepointLetters ? "timepoint letters" : "");
    }
    return std::string("the new patient ") + (over.name ? "name" : "ID") + " is too long for the images (" +
           std::to_string(over.characters) + " characters" + with + "; at most " + std::to_string(over.limit) +
           (over.name ? " in each part between = signs" : "") + " can be written)";
}
