/*
 * Runs WizardState::updateAnonymizeButtonTitle against a table of target, reason and study
 * combinations and compares what pages 5c and 5d then show. A row's inputs go into the shared
 * Data, marker values are put on both pages, and only then is the update called, so a row can tell
 * a rewritten control from one left alone. The same pages and Data serve all rows in turn, which
 * is why a row sets each input itself. The expected pages are built from shared constants and two
 * helper functions. A separate test reads the fixed texts of page 3.
 */
#include "WizardFixture.h"

#include "app/wizard/CredentialSteps.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "platform/BundleSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// What a control shows: hidden, or shown with its enabled flag.
enum class Shows { hidden, enabled, disabled };

// The state of the study a row works with. Absent and empty visits are separate values because one
// is an optional without a value and the other an optional holding an empty Visits; both rows
// expect the patient-only page.
enum class StudyKind { none, visitsAbsent, visitsEmpty, visitsPresent };

// The two flags are independent, so a row can ask for sending and saving at once. They are copied
// to data.send and data.save before the update.
struct Target {
    bool send;
    bool save;
};

// The rows for sendAndSave expect the same pages as the sendOnly rows with the same reason: once
// sending is on, saving as well changes no text.
constexpr Target sendOnly{true, false};
constexpr Target saveOnly{false, true};
constexpr Target sendAndSave{true, true};

// Expected backgrounds of the repeat field: white where it can be edited, grey where the page
// shows it disabled.
const QColor white(Qt::white);
const QColor grey = QColor::fromRgbF(0.9F, 0.9F, 0.9F, 1.0F);

// Both none and visitsAbsent leave the optional without a value, so they build the same study.
// What separates them is the index the test writes to data.researchStudy, -1 or 0.
ResearchStudy studyWith(StudyKind kind, bool startSequenceChoice) {
    std::optional<Visits> visits;
    if (kind == StudyKind::visitsEmpty) {
        // Engages the optional with an empty Visits, which is not the same as leaving it without a
        // value.
        visits.emplace();
    } else if (kind == StudyKind::visitsPresent) {
        visits = Visits{{"Baseline", 1}, {"Week 12", 2}};
    }
    return researchStudy("Knee Trial", visits, startSequenceChoice);
}

// The host comes from the bundle settings when the statics are initialised, not inside a test, so
// a setting changed by a test would not show up in this text.
const std::string secondOpinionMessage =
    "Enter your email address and the case number supplied to you via email when you submitted your case "
    "information. If you do not have a case number, you must first submit information about the case on the "
    "Orvane website (" +
    bundleString("ORVANE_WEBSITE_HOST") + ").";
const std::string researchMessage =
    "Enter the username and password supplied to you by Orvane. If you do not have a username and password, please "
    "contact Orvane.";
// The study name is written out here and has to match the one studyWith passes to researchStudy.
const std::string studyMessage = "Enter your username and password for the Knee Trial study eCRF.";
const std::string textS =
    "Enter a new patient name and ID for the anonymized images. If multiple patients are being anonymized, "
    "specify a starting number: each patient's name and ID then end in their own sequence number, counted "
    "from it. Without a starting number, every patient gets the same name and ID.";
const std::string textR =
    "Enter a new patient name and ID for the anonymized images. If multiple patients are being uploaded, "
    "specify a starting number: each patient's name and ID then end in their own sequence number, counted "
    "from it. Without a starting number, every patient gets the same name and ID. If the fields below are "
    "already populated, please do not change the values unless instructed by Orvane.";
// A label shows a single ampersand as it stands here, unlike the button titles in the table, which
// double it.
const std::string reason2Text =
    "That's all the information we need. Click the Anonymize & Upload button to send your images to Orvane.";
const std::string patientAndVisit = "Select the patient and visit to which these images belong.";
const std::string patientOnly = "Select the patient to which these images belong.";
// The repeat variants start with the same sentence as the plain ones and add the Repeat # rule.
// They are expected when the study's startSequenceChoice is true.
const std::string patientAndVisitRepeat =
    "Select the patient and visit to which these images belong. The Repeat # should be 0 for the first submission. "
    "If the MRI was repeated for this patient/visit and you are uploading the repeated MRI, increment the Repeat # "
    "accordingly.";
const std::string patientOnlyRepeat =
    "Select the patient to which these images belong. The Repeat # should be 0 for the first submission. If the MRI "
    "was repeated for this patient/visit and you are uploading the repeated MRI, increment the Repeat # "
    "accordingly.";

// Expected state of page 5c. In the pages below exactly one of the two secret fields is visible:
// the case number for a second opinion, the password otherwise.
struct CredentialPage {
    std::string message;
    std::string usernameLabel;
    std::string passwordLabel;
    bool caseNumberShown;
    bool passwordShown;
};

// These copy the message strings, so they must stay below them: statics in one source file are
// initialised from top to bottom, and a page defined earlier would copy a string not yet built.
const CredentialPage studyPage{studyMessage, "eCRF Username", "eCRF Password", false, true};
const CredentialPage secondOpinionPage{secondOpinionMessage, "Email Address", "Case Number", true, false};
const CredentialPage researchPage{researchMessage, "Username", "Password", false, true};

// Expected state of page 5d. An absent value means different things here: an absent label text
// means the label must be hidden, while an absent background means the colour must not have been
// touched.
struct IdentityPage {
    std::string instructions;
    Shows patientList;
    std::optional<std::string> patientLabel;
    Shows newPatientName;
    Shows visitList;
    std::optional<std::string> visitLabel;
    Shows newPatientID;
    Shows repeatField;
    // Absent: left as it was.
    std::optional<QColor> repeatBackground;
    // This label serves several meanings of one field: "Starting Sequence #", "Case #" or "Repeat
    // #", depending on the reason.
    std::optional<std::string> repeatLabel;
};

// Page for typing in a new identity: both lists are hidden and their labels caption the two text
// fields instead. The one value of fields applies to name, ID and repeat field alike, so a second
// opinion passes disabled and gets all three locked.
IdentityPage newIdentity(std::string instructions, Shows fields, std::optional<QColor> background,
                         std::string repeatLabel) {
    return {std::move(instructions),
            Shows::hidden,
            "New Patient Name",
            fields,
            Shows::hidden,
            "New Patient ID",
            fields,
            fields,
            background,
            std::move(repeatLabel)};
}

// Page for picking a patient of a study, with the text fields hidden. The flags switch field and
// label together: with visits false and repeat true, as in the row with empty visits, the visit
// list and its label are hidden while the repeat field is enabled, white and captioned "Repeat #".
IdentityPage studyIdentity(std::string instructions, bool visits, bool repeat) {
    return {std::move(instructions),
            Shows::enabled,
            "Patient",
            Shows::hidden,
            visits ? Shows::enabled : Shows::hidden,
            visits ? std::optional<std::string>("Visit") : std::nullopt,
            Shows::hidden,
            repeat ? Shows::enabled : Shows::hidden,
            repeat ? std::optional(white) : std::nullopt,
            repeat ? std::optional<std::string>("Repeat #") : std::nullopt};
}

// One row: the inputs first, then the expected titles and pages. The initialisers are positional,
// so a new member has to go into each row at the same place.
struct Case {
    const char* name;
    Target target;
    std::int64_t reason;
    StudyKind study;
    bool startSequenceChoice;
    std::string continueTitle;
    // Absent: page 5c keeps what it showed.
    std::optional<CredentialPage> credentials;
    // Absent: page 5d keeps what it showed.
    std::optional<IdentityPage> identity;
    // Written with a doubled ampersand because Qt button text takes a single one as the mark of a
    // shortcut key; "Anonymize && Save" is displayed with one.
    std::string anonymizeTitle;
    // Checked twice, against the visibility of the options button and against data.showReport,
    // which must agree. It is true for saving only and for research, false in the other rows.
    bool optionsOffered;
};

// Red is neither of the two expected backgrounds, so finding it after the update proves that the
// colour was not written.
const QColor untouched(Qt::red);
const std::string untouchedText = "as it was";

}  // namespace

using CredentialStepsConfiguration = WizardTest;

// A failing row is named by its trace and the loop goes on, so one run reports all the rows that
// differ.
TEST_F(CredentialStepsConfiguration, FollowsTargetReasonAndStudyCellByCell) {
    // No background is expected here, so the red marker must survive, whereas the research page
    // with the same fields must turn it white.
    const auto saveOnlyPage = newIdentity(textS, Shows::enabled, std::nullopt, "Starting Sequence #");
    const auto researchIdentity = newIdentity(textR, Shows::enabled, white, "Starting Sequence #");
    const auto secondOpinionIdentity = newIdentity(reason2Text, Shows::disabled, grey, "Case #");
    // The save-only rows repeat one expected page for reasons 0 to 3, even with a study chosen, to
    // show that the reason counts only when sending. The last two rows are unfinished choices: the
    // button titles still follow the target, but neither page's text may change.
    const std::vector<Case> cases{
        {"save only", saveOnly, 0, StudyKind::none, false, "Continue...", std::nullopt, saveOnlyPage, "Anonymize && Save",
         true},
        {"save only after reason 1", saveOnly, 1, StudyKind::visitsPresent, true, "Continue...", std::nullopt, saveOnlyPage,
         "Anonymize && Save", true},
        {"save only after reason 2", saveOnly, 2, StudyKind::none, false, "Continue...", std::nullopt, saveOnlyPage,
         "Anonymize && Save", true},
        {"save only after reason 3", saveOnly, 3, StudyKind::none, false, "Continue...", std::nullopt, saveOnlyPage,
         "Anonymize && Save", true},
        {"research upload", sendOnly, 3, StudyKind::none, false, "Continue...", researchPage, researchIdentity,
         "Anonymize && Upload", true},
        {"research upload and save", sendAndSave, 3, StudyKind::none, false, "Continue...", researchPage, researchIdentity,
         "Anonymize && Upload", true},
        {"second opinion", sendOnly, 2, StudyKind::none, false, "Upload", secondOpinionPage, secondOpinionIdentity,
         "Anonymize && Upload", false},
        {"second opinion and save", sendAndSave, 2, StudyKind::none, false, "Upload", secondOpinionPage,
         secondOpinionIdentity, "Anonymize && Upload", false},
        {"study, visits absent", sendOnly, 1, StudyKind::visitsAbsent, false, "Continue...", studyPage,
         studyIdentity(patientOnly, false, false), "Anonymize && Upload", false},
        {"study, visits empty, repeat", sendOnly, 1, StudyKind::visitsEmpty, true, "Continue...", studyPage,
         studyIdentity(patientOnlyRepeat, false, true), "Anonymize && Upload", false},
        {"study, visits", sendOnly, 1, StudyKind::visitsPresent, false, "Continue...", studyPage,
         studyIdentity(patientAndVisit, true, false), "Anonymize && Upload", false},
        {"study, visits, repeat, and save", sendAndSave, 1, StudyKind::visitsPresent, true, "Continue...", studyPage,
         studyIdentity(patientAndVisitRepeat, true, true), "Anonymize && Upload", false},
        {"study not chosen yet", sendOnly, 1, StudyKind::none, false, "Continue...", std::nullopt, std::nullopt,
         "Anonymize && Upload", false},
        {"upload, no reason yet", sendOnly, 0, StudyKind::none, false, "Continue...", std::nullopt, std::nullopt,
         "Anonymize && Upload", false},
    };
    Data& data = sharedData();
    auto& credentials = *page<Step5cController>();
    auto& identity = *page<Step5dController>();
    // isVisibleTo asks whether the control would be visible if the page were shown, so the page
    // itself need not be on screen. The enabled flag is ignored for a hidden control.
    const auto shows = [&](QWidget* control, Shows expected) {
        if (expected == Shows::hidden) {
            return !control->isVisibleTo(&identity);
        }
        return control->isVisibleTo(&identity) && control->isEnabled() == (expected == Shows::enabled);
    };
    // The text is compared only when one is expected. For an absent text the label must be hidden,
    // whatever it still says.
    const auto label = [&](QLabel* control, const std::optional<std::string>& expected) {
        return expected ? control->isVisibleTo(&identity) && control->text().toStdString() == *expected
                        : !control->isVisibleTo(&identity);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list holds one study in each row, even where none is chosen. That leaves the index
        // below as the only sign of a choice.
        data.replaceResearchStudies({studyWith(c.study, c.startSequenceChoice)}, {});
        // Index into the list just replaced: -1 for no choice, 0 for its single study.
        data.researchStudy = c.study == StudyKind::none ? -1 : 0;
        data.send = c.target.send;
        data.save = c.target.save;
        data.sendReason = c.reason;
        // What each page showed before.
        credentials.CredentialMessage->setText(QString::fromStdString(untouchedText));
        identity.InstructionsLabel->setText(QString::fromStdString(untouchedText));
        // The palette is changed on a copy and set back, which keeps the field's other colours.
        QPalette palette = identity.RepeatField->palette();
        palette.setColor(QPalette::Base, untouched);
        identity.RepeatField->setPalette(palette);

        // Inputs and markers must all be in place by now, since the checks below compare against
        // what this single call does.
        WizardState::updateAnonymizeButtonTitle();

        EXPECT_EQ(credentials.ContinueButton->text().toStdString(), c.continueTitle);
        EXPECT_EQ(identity.anonymizeButton->text().toStdString(), c.anonymizeTitle);
        EXPECT_EQ(identity.outputOptionsButton->isVisibleTo(&identity), c.optionsOffered);
        EXPECT_EQ(data.showReport, c.optionsOffered);
        // For an untouched page only the message is compared. The labels may still carry the texts
        // of an earlier row, so they say nothing here.
        if (!c.credentials) {
            EXPECT_EQ(credentials.CredentialMessage->text().toStdString(), untouchedText);
        } else {
            EXPECT_EQ(credentials.CredentialMessage->text().toStdString(), c.credentials->message);
            EXPECT_EQ(credentials.UsernameLabel->text().toStdString(), c.credentials->usernameLabel);
            EXPECT_EQ(credentials.PasswordLabel->text().toStdString(), c.credentials->passwordLabel);
            EXPECT_EQ(credentials.CaseNumberInput->isVisibleTo(&credentials), c.credentials->caseNumberShown);
            EXPECT_EQ(credentials.PasswordInput->isVisibleTo(&credentials), c.credentials->passwordShown);
        }
        if (!c.identity) {
            EXPECT_EQ(identity.InstructionsLabel->text().toStdString(), untouchedText);
            // Skips the field checks for the same reason: the controls keep the state an earlier
            // row gave them.
            continue;
        }
        const IdentityPage& e = *c.identity;
        EXPECT_EQ(identity.InstructionsLabel->text().toStdString(), e.instructions);
        EXPECT_TRUE(shows(identity.PatientList, e.patientList));
        EXPECT_TRUE(label(identity.PatientLabel, e.patientLabel));
        EXPECT_TRUE(shows(identity.newPatientName, e.newPatientName));
        EXPECT_TRUE(shows(identity.VisitList, e.visitList));
        EXPECT_TRUE(label(identity.VisitLabel, e.visitLabel));
        EXPECT_TRUE(shows(identity.newPatientID, e.newPatientID));
        EXPECT_TRUE(shows(identity.RepeatField, e.repeatField));
        // An absent background falls back to the marker: the save-only rows expect red, the
        // research rows white and the second opinion rows grey.
        EXPECT_EQ(identity.RepeatField->palette().color(QPalette::Base), e.repeatBackground.value_or(untouched));
        EXPECT_TRUE(label(identity.RepeatLabel, e.repeatLabel));
    }
}

// Mended: page 3 said every checked patient got their own new name and ID, which holds only
// with a starting number; without one they are all written as the same patient.
TEST_F(CredentialStepsConfiguration, TheScanPageSaysWhereTheNumbersComeFrom) {
    // No Data is set and no update is called first, so these texts must hold whatever target or
    // reason is chosen later.
    auto& scanPage = *page<Step3Controller>();
    EXPECT_EQ(scanPage.MultiPatientAlert->text().toStdString(), "When the list holds more than one patient:");
    EXPECT_EQ(scanPage.MultiPatientMessage->text().toStdString(),
              "each checked patient is anonymized. When saving or uploading for research, the patients get their "
              "own new name and ID only if you give a starting sequence number: their numbers count from it. "
              "Without one, and when uploading for a registered research study or a second opinion, every checked "
              "patient gets the same new name and ID. Uncheck the patients you do not want to anonymize.");
}
