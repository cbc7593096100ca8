/*
 * Turns the user's choice into plain data for two wizard pages, touching no widget. layoutFor is
 * the entry: it takes both pages' parts from pagesFor, which picks one builder by target and
 * reason, and then fills in the button title that the builders leave empty. The save-only,
 * research and second-opinion layouts start from newIdentityPage and adjust its result where they
 * differ; a research study sets its page field by field, since it shows lists in place of the text
 * fields. No state is kept between calls.
 */
#include "app/wizard/CredentialSteps.h"

namespace {

constexpr const char* newPatientNameLabel = "New Patient Name";
constexpr const char* newPatientIDLabel = "New Patient ID";

const CredentialSteps::Control shownEnabled{true, true};
const CredentialSteps::Control shownDisabled{true, false};
// The enabled flag is absent, so hiding a control does not also disable it for the next time it is
// shown.
const CredentialSteps::Control hidden{false, std::nullopt};

std::string researchStudyInstructions(bool startSequenceChoice, bool hasVisits) {
    std::string text = hasVisits ? "Select the patient and visit to which these images belong."
                                 : "Select the patient to which these images belong.";
    if (startSequenceChoice) {
        text +=
            " The Repeat # should be 0 for the first submission. If the MRI was repeated for this patient/visit and "
            "you are uploading the repeated MRI, increment the Repeat # accordingly.";
    }
    return text;
}

// Page 5c of the uploads that log in with a user name and password.
CredentialSteps::CredentialPage accountCredentials(std::string message, std::string usernameLabel,
                                                   std::string passwordLabel) {
    // The two flags go by position: caseNumberShown, then passwordShown. Swapped, they would show
    // the case number in place of the password.
    return {std::move(message), std::move(usernameLabel), std::move(passwordLabel), false, true};
}

// The new-name, new-ID and sequence rows of saving only, research and second opinion.
CredentialSteps::IdentityPage newIdentityPage(std::string instructions, const CredentialSteps::Control& fields) {
    CredentialSteps::IdentityPage page;
    page.instructions = std::move(instructions);
    page.patientList = hidden;
    page.patientLabel = newPatientNameLabel;
    page.newPatientName = fields;
    page.visitList = hidden;
    // The patient and visit labels serve the text fields too: with both lists hidden, they caption
    // the new name and the new ID.
    page.visitLabel = newPatientIDLabel;
    page.newPatientID = fields;
    page.repeatField = fields;
    page.repeatLabel = "Starting Sequence #";
    return page;
}

}  // namespace

// An absent list and an empty one both count as having no visits.
bool CredentialSteps::hasVisits(const ResearchStudy& study) {
    return study.visits && !study.visits->empty();
}

CredentialSteps::Layout CredentialSteps::layoutFor(const Choice& choice) {
    Layout layout = pagesFor(choice);
    // A second opinion uploads right after its login; nothing else follows page 5c.
    layout.continueTitle = choice.send && choice.sendReason == 2 ? "Upload" : "Continue...";
    return layout;
}

CredentialSteps::Layout CredentialSteps::pagesFor(const Choice& choice) {
    // Tested before the reason, so whatever sendReason holds has no effect when the files are only
    // saved. With both save and send set, the reason decides.
    if (choice.save && !choice.send) {
        return saveOnly();
    }
    switch (choice.sendReason) {
        case 3:
            return research();
        case 2:
            return secondOpinion(choice.webSiteHost);
        case 1:
            // Without a chosen study both pages' parts stay absent, but layoutFor still sets the
            // title, to "Continue...".
            return choice.study ? researchStudy(*choice.study) : Layout{};
        default:
            return Layout{};
    }
}

CredentialSteps::Layout CredentialSteps::saveOnly() {
    return {{}, std::nullopt, newIdentityPage(saveOnlyInstructions, shownEnabled)};
}

CredentialSteps::Layout CredentialSteps::research() {
    Layout layout{{},
                  accountCredentials("Enter the username and password supplied to you by Orvane. If you do not have a "
                                     "username and password, please contact Orvane.",
                                     "Username", "Password"),
                  newIdentityPage(researchInstructions, shownEnabled)};
    layout.identity->repeatBackground = Background::white;
    return layout;
}

CredentialSteps::Layout CredentialSteps::secondOpinion(const std::string& webSiteHost) {
    CredentialPage credentials;
    credentials.credentialMessage =
        "Enter your email address and the case number supplied to you via email when you submitted your case "
        "information. If you do not have a case number, you must first submit information about the case on the "
        "Orvane website (" +
        webSiteHost + ").";
    credentials.usernameLabel = "Email Address";
    credentials.passwordLabel = "Case Number";
    credentials.caseNumberShown = true;
    credentials.passwordShown = false;

    // Name, ID and repeat field are all shown but cannot be edited. The repeat field's label, set
    // to "Starting Sequence #" by newIdentityPage, is replaced below.
    Layout layout{{}, credentials, newIdentityPage(secondOpinionInstructions, shownDisabled)};
    layout.identity->repeatBackground = Background::grey;
    layout.identity->repeatLabel = "Case #";
    return layout;
}

CredentialSteps::Layout CredentialSteps::researchStudy(const ResearchStudy& study) {
    const bool visits = hasVisits(study);
    Layout layout;
    layout.credentials =
        accountCredentials("Enter your username and password for the " + study.displayName + " study eCRF.",
                           "eCRF Username", "eCRF Password");
    // Assigned, not emplaced: Clang cannot yet see the nested type's default constructor here.
    layout.identity = IdentityPage{};
    IdentityPage& page = *layout.identity;
    page.instructions = researchStudyInstructions(study.startSequenceChoice, visits);
    // Only visibility is decided for the lists; their enabled flags stay as the page has them.
    page.patientList = {true, std::nullopt};
    page.patientLabel = "Patient";
    page.newPatientName = hidden;
    page.visitList = {visits, std::nullopt};
    // The visit list, its label and the wording of the instructions all follow the same flag, so a
    // study without visits asks for the patient alone.
    page.visitLabel = visits ? Label("Visit") : std::nullopt;
    page.newPatientID = hidden;
    if (study.startSequenceChoice) {
        page.repeatField = shownEnabled;
        page.repeatBackground = Background::white;
        page.repeatLabel = "Repeat #";
    } else {
        // The background stays at its default, unchanged, since the field is not seen.
        page.repeatField = hidden;
        page.repeatLabel = std::nullopt;
    }
    return layout;
}
