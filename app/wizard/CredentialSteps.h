#pragma once

#include "dicom/ResearchStudy.h"

#include <cstdint>
#include <optional>
#include <string>

// What the credentials page (5c) and the new-identity page (5d) show for the chosen target,
// reason and study: every text, visibility and enabled flag in one place. Each page applies
// its part when WizardState::configureCredentialSteps announces it.
class CredentialSteps {
public:
    // A control: shown or hidden; absent `enabled` leaves the control's enabled flag alone.
    struct Control {
        bool shown = true;
        std::optional<bool> enabled;
    };

    // A label: its text shows it; absent hides it.
    using Label = std::optional<std::string>;

    enum class Background { unchanged, white, grey };

    struct CredentialPage {
        std::string credentialMessage;
        std::string usernameLabel;
        std::string passwordLabel;
        bool caseNumberShown = false;
        bool passwordShown = true;
    };

    struct IdentityPage {
        std::string instructions;
        Control patientList;
        Label patientLabel;
        Control newPatientName;
        Control visitList;
        Label visitLabel;
        Control newPatientID;
        Control repeatField;
        Background repeatBackground = Background::unchanged;
        Label repeatLabel;
    };

    struct Layout {
        // Page 5c's Continue button.
        std::string continueTitle;
        // Absent: the page stays as it is (saving only leaves page 5c alone; no target and
        // reason with a layout, or a research study not chosen yet, leave both pages).
        std::optional<CredentialPage> credentials;
        std::optional<IdentityPage> identity;
    };

    struct Choice {
        bool send = false;
        bool save = false;
        std::int64_t sendReason = 0;
        // The chosen research study (reason 1); absent when none is chosen.
        std::optional<ResearchStudy> study;
        // Host of the maker's public web site, named in the second-opinion instructions.
        std::string webSiteHost;
    };

    static Layout layoutFor(const Choice& choice);

    static bool hasVisits(const ResearchStudy& study);

    static constexpr const char* saveOnlyInstructions =
        "Enter a new patient name and ID for the anonymized images. If multiple patients are being "
        "anonymized, specify a starting number: each patient's name and ID then end in their own sequence "
        "number, counted from it. Without a starting number, every patient gets the same name and ID.";
    static constexpr const char* researchInstructions =
        "Enter a new patient name and ID for the anonymized images. If multiple patients are being uploaded, "
        "specify a starting number: each patient's name and ID then end in their own sequence number, "
        "counted from it. Without a starting number, every patient gets the same name and ID. If the fields "
        "below are already populated, please do not change the values unless instructed by Orvane.";
    static constexpr const char* secondOpinionInstructions =
        "That's all the information we need. Click the Anonymize & Upload button to send your images to Orvane.";

private:
    static Layout saveOnly();
    static Layout research();
    static Layout secondOpinion(const std::string& webSiteHost);
    static Layout researchStudy(const ResearchStudy& study);
    // The pages' parts for the choice; continueTitle is set by layoutFor.
    static Layout pagesFor(const Choice& choice);
};
