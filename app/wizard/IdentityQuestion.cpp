/*
 * Words the question by trying the naming out instead of repeating its rules. text builds the
 * naming base from the typed fields, asks PatientNaming for a sample identity with and without a
 * timepoint letter, and lets outcome classify each field by comparing the two. clause then turns
 * each class into words, and text joins the clauses with an ending for saving or uploading.
 */
#include "app/wizard/IdentityQuestion.h"

#include <optional>
#include <vector>

namespace {

constexpr const char* uploadWarning =
    " Please confirm that all images have already been anonymized. You must not send any patient identifying "
    "information to Orvane.";

// What a field not given is written as.
enum class EmptyField { kept, number, letter, numberAndLetter };

// Reads the class off the two samples: "" and "" give kept, "1" and "1" give number, "" and "A"
// give letter, "1" and "1A" give numberAndLetter. The order matters: two empty samples are also
// equal, and would pass for a number if equality were tested first.
EmptyField outcome(const std::string& plain, const std::string& lettered) {
    if (lettered.empty()) {
        return EmptyField::kept;
    }
    if (lettered == plain) {
        return EmptyField::number;
    }
    return PatientNaming::trimmed(plain).empty() ? EmptyField::letter : EmptyField::numberAndLetter;
}

std::string clause(const std::string& field, EmptyField written) {
    switch (written) {
        case EmptyField::kept:
            return "the patient " + field + " will not be replaced";
        case EmptyField::number:
            return "each patient's new " + field + " will be its sequence number alone";
        case EmptyField::letter:
            return "each study's new " + field + " will be its timepoint letter alone";
        case EmptyField::numberAndLetter:
            return "each study's new " + field +
                   " will be its patient's sequence number followed by its timepoint letter";
    }
    return {};
}

}  // namespace

// Uses the same givenBase as text, so both agree on which fields count as empty.
bool IdentityQuestion::notGiven(const std::string& typed) {
    return PatientNaming::givenBase(typed).empty();
}

std::string IdentityQuestion::text(NamingMode mode, const std::string& newName, const std::string& newID,
                                   const std::string& startNumber, bool timepoints) {
    const NamingBase base{mode, PatientNaming::givenBase(newName), PatientNaming::givenBase(newID),
                          PatientNaming::parseStartNumber(startNumber)};
    const int digits = PatientNaming::digitCount(1, base.startNumber);
    // The first patient's first study, once without a timepoint letter and once with the letter
    // the run would give it: what differs is the letter's doing.
    const NewIdentity plain = PatientNaming::writtenIdentity(base, 0, digits, std::nullopt).value_or(NewIdentity{});
    // Without timepoints both samples are made from the same arguments, so a field can only come
    // out as kept or number.
    const auto label = timepoints ? std::optional(PatientNaming::timepointLabel(0)) : std::nullopt;
    const NewIdentity lettered = PatientNaming::writtenIdentity(base, 0, digits, label).value_or(NewIdentity{});
    const bool nameEmpty = base.baseName.empty();
    const bool idEmpty = base.baseID.empty();
    const EmptyField name = outcome(plain.name, lettered.name);
    const EmptyField id = outcome(plain.id, lettered.id);
    const bool upload = mode != NamingMode::saveOnly;
    const std::string ending = upload ? std::string(" during the upload process.") + uploadWarning : " when saved.";
    // A field needs no clause of its own when it was given or will be kept. Two given fields also
    // end up here, so this text fits only when at least one is missing.
    if ((!nameEmpty || name == EmptyField::kept) && (!idEmpty || id == EmptyField::kept)) {
        return "You have not specified a new patient name and/or ID, and therefore, these will not be replaced" +
               ending;
    }
    const std::string subject = nameEmpty && idEmpty ? "name or ID" : nameEmpty ? "name" : "ID";
    std::vector<std::string> clauses;
    // Only two plain sequence numbers are told in one clause. In other cases each missing field
    // gets its own, so a kept name can stand beside a numbered ID.
    if (nameEmpty && idEmpty && name == EmptyField::number && id == EmptyField::number) {
        clauses.push_back(clause("name and ID", EmptyField::number));
    } else {
        if (nameEmpty) {
            clauses.push_back(clause("name", name));
        }
        if (idEmpty) {
            clauses.push_back(clause("ID", id));
        }
    }
    // There is at least one clause here: the early return leaves only cases where some field is
    // both empty and not kept.
    std::string text = "You have not specified a new patient " + subject + ", and therefore, " + clauses.front();
    for (std::size_t i = 1; i < clauses.size(); ++i) {
        text += ", and " + clauses[i];
    }
    return text + ending;
}
