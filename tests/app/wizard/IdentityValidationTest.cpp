/*
 * Checks what the Start button on page 5d accepts, asks or refuses for each target: saving only,
 * research upload, second opinion or a study from the portal. A test sets the target, fills the
 * fields and calls start(), which clicks Start, returns the messages shown and records in
 * `started` whether a client was handed over for the run. The cases pin down the order of the
 * checks as well as their wording, because an earlier refusal must keep later questions from
 * appearing. Answers live in the shared Data, and the later tests follow when they are copied
 * there from the fields and boxes.
 */
#include "WizardFixture.h"

#include "anonymizer/communications.h"
#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

namespace {

// Expected for saving only while the sequence number is empty or not a number. With a valid number
// the text changes, because an empty field then becomes that number.
constexpr const char* saveConfirmText =
    "You have not specified a new patient name and/or ID, and therefore, these will not be replaced when saved.";
constexpr const char* uploadConfirmButton =
    "Yes, I confirm that no patient identifying information is being sent to Orvane";
constexpr const char* uploadConfirmText =
    "You have not specified a new patient name and/or ID, and therefore, these will not be replaced during the "
    "upload process. Please confirm that all images have already been anonymized. You must not send any patient "
    "identifying information to Orvane.";

// Page 5d as the pages before it leave it for a target and reason; Start is clicked by the test.
class IdentityValidation : public WizardTest {
protected:
    Step5dController& identity() { return *page<Step5dController>(); }

    void target(bool send, bool save, std::int64_t reason) {
        Data& data = sharedData();
        data.send = send;
        data.save = save;
        data.sendReason = reason;
        // Runs after the three values are set, since it acts on the target they form. It does more
        // than the title: for an upload with reason 2 it also drops the birth date answers.
        WizardState::updateAnonymizeButtonTitle();
    }

    void fill(const char* name, const char* id, const char* number) {
        // setText does not emit editingFinished, so the answers in Data stay as they were until
        // Start reads the fields. The bytes are decoded as UTF-8 because some cases hold
        // characters outside ASCII.
        identity().newPatientName->setText(QString::fromUtf8(name));
        identity().newPatientID->setText(QString::fromUtf8(id));
        identity().RepeatField->setText(QString::fromUtf8(number));
    }

    // Reason 1 with one study and the login's two pop-ups.
    void chooseResearchStudy(bool visits, bool startSequenceChoice) {
        const ResearchStudy study =
            researchStudy("Knee Trial", visits ? std::optional(Visits{{"Baseline", 1}, {"Week 4", 4}}) : std::nullopt,
                          startSequenceChoice);
        Data& data = sharedData();
        // Studies, patients, the chosen index and the target are all in place before the login
        // signal goes out, because the page fills its pop-ups in response to it.
        data.replaceResearchStudies({study}, communications::sortVisits({study}));
        data.replaceResearchPatients({{"12", "Knee 012", {}}, {"13", "Knee 013", {}}});
        data.researchStudy = 0;
        target(true, false, 1);
        emit navigator().studyLoginAccepted(1);
    }

    // Start, with the answers given to the confirmation; the messages shown and whether
    // the run was handed over.
    std::vector<std::string> start(std::vector<std::size_t> answers = {}) {
        // A new presenter for each attempt, so shown() holds this attempt's messages only. Copy an
        // alert that is needed after the next start().
        alerts = AnsweringAlertPresenter::install();
        for (const auto answer : answers) {
            // An answer is the index of the button pressed: in the confirmation 0 goes on and 1 is
            // Cancel.
            alerts->answerWith(answer);
        }
        int handOvers = 0;
        // Counts hand-overs that carry a client. The lambda holds a reference to the local
        // counter, so it must be disconnected before this method returns.
        const auto connection =
            QObject::connect(&navigator(), &WizardNavigator::runRequested,
                             [&](const std::shared_ptr<communications>& client) { handOvers += client ? 1 : 0; });
        identity().AnonymizeClick();
        QObject::disconnect(connection);
        // Exactly one: a run handed over twice counts as not started.
        started = handOvers == 1;
        std::vector<std::string> messages;
        for (const auto& alert : alerts->shown()) {
            messages.push_back(alert.message);
        }
        return messages;
    }

    // Outcome of the latest start(), overwritten by each call.
    bool started = false;
};

using Messages = std::vector<std::string>;

}  // namespace

TEST_F(IdentityValidation, StartingSequenceNumberIsAWholeNumberOfAtLeastZero) {
    struct Case {
        std::string text;
        std::optional<std::string> message;
    };
    // The limit is that of a signed 64-bit integer: 9223372036854775807 passes, and one more is
    // reported as not a valid number. "-1" does parse, so it gets the other message. Spaces are
    // not trimmed, a plus sign is allowed, and an empty field means no number.
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"0", std::nullopt},
        {"+7", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"-1", "The Starting Sequence Number must be a positive whole number."},
        {"1.5", "The Starting Sequence Number must be a valid whole number."},
        {" 7", "The Starting Sequence Number must be a valid whole number."},
        {"7 ", "The Starting Sequence Number must be a valid whole number."},
        {"seven", "The Starting Sequence Number must be a valid whole number."},
        {"9223372036854775808", "The Starting Sequence Number must be a valid whole number."},
    };
    // Saving only is paired with reason 2 to show that the reason does not count there: an empty
    // number passes, while a second opinion upload would refuse it.
    for (const auto& [saving, reason] : std::vector<std::pair<bool, std::int64_t>>{{true, 2}, {false, 3}}) {
        target(!saving, saving, reason);
        for (const auto& c : cases) {
            SCOPED_TRACE((saving ? "save only, " : "research, ") + c.text);
            // Name and ID are both given, so no confirmation mixes with the messages about the
            // number.
            fill("Case", "C", c.text.c_str());
            const auto messages = start();
            EXPECT_EQ(messages, c.message ? Messages{*c.message} : Messages{});
            EXPECT_EQ(started, !c.message);
        }
    }
}

TEST_F(IdentityValidation, MissingNameOrIdAsksFirstAndCancelStopsEverything) {
    struct Case {
        const char* name;
        bool send;
        const char* newName;
        const char* newID;
        std::string button;
        std::string text;
    };
    const std::vector<Case> cases{
        {"save only, no name", false, "", "C", "OK", saveConfirmText},
        {"save only, no ID", false, "Case", "", "OK", saveConfirmText},
        {"research upload, neither", true, "", "", uploadConfirmButton, uploadConfirmText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target(c.send, !c.send, 3);
        // The bad number tells the two answers apart: after Cancel it must go unmentioned, after
        // confirming it must be the next message.
        fill(c.newName, c.newID, "x");

        // Cancel: no number check, no start.
        EXPECT_EQ(start({1}), Messages{"Please confirm"});
        EXPECT_FALSE(started);
        // A copy, because the next start() replaces the presenter that holds the alert.
        const Alert question = alerts->shown().at(0);
        EXPECT_EQ(question.style, AlertStyle::warning);
        EXPECT_EQ(question.informativeText, c.text);
        EXPECT_EQ(question.buttons, (std::vector<std::string>{c.button, "Cancel"}));

        // Confirmed: the number is checked next.
        EXPECT_EQ(start({0}),
                  (Messages{"Please confirm", "The Starting Sequence Number must be a valid whole number."}));
        EXPECT_FALSE(started);
        // The name or ID is still missing, so the question comes again, but with the number empty
        // nothing else stands in the way.
        identity().RepeatField->clear();
        EXPECT_EQ(start({0}), Messages{"Please confirm"});
        EXPECT_TRUE(started);
    }
    target(true, false, 3);
    fill("Case", "C", "");
    EXPECT_EQ(start(), Messages{});
    EXPECT_TRUE(started) << "name and ID given: no question";
}

// Mended: with a starting number the empty field becomes the bare sequence number, which the
// question said would not be replaced.
TEST_F(IdentityValidation, SaveOnlyQuestionSaysWhatAnEmptyNameOrIdBecomes) {
    // The text depends on which fields are empty and on whether there is a number. "0" and "+7"
    // count as numbers, so only the first two rows keep the general text.
    const struct {
        const char* newName;
        const char* newID;
        const char* number;
        std::string text;
    } cases[] = {
        {"", "C", "", saveConfirmText},
        {"", "", "", saveConfirmText},
        {"", "C", "1",
         "You have not specified a new patient name, and therefore, each patient's new name will be "
         "its sequence number alone when saved."},
        {"Case", "", "0",
         "You have not specified a new patient ID, and therefore, each patient's new ID will be its "
         "sequence number alone when saved."},
        {"", "", "+7",
         "You have not specified a new patient name or ID, and therefore, each patient's new name and "
         "ID will be its sequence number alone when saved."},
    };
    target(false, true, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.newName) + "/" + c.newID + "/" + c.number);
        fill(c.newName, c.newID, c.number);
        // Cancelled each time, as only the wording matters here.
        EXPECT_EQ(start({1}), Messages{"Please confirm"});
        EXPECT_EQ(alerts->shown().at(0).informativeText, c.text);
    }
    // An upload for research leaves an empty field empty, so the file keeps its own: the text holds.
    target(true, false, 3);
    // The same fields as the third row above, which for saving only announced the sequence number
    // as the new name.
    fill("", "C", "1");
    EXPECT_EQ(start({1}), Messages{"Please confirm"});
    EXPECT_EQ(alerts->shown().at(0).informativeText, uploadConfirmText);
}

TEST_F(IdentityValidation, ANewNameOrIdOutsidePrintableAsciiIsRefusedBeforeAnyQuestion) {
    // The message quotes just the offending character, not the whole field: a name ending in the
    // bytes C3 AB is answered with that one letter in quotes. A tab, a zero-width space and a
    // combining accent are given as U+ codes.
    const struct {
        const char* newName;
        const char* newID;
        std::string field;
        std::string quoted;
    } cases[] = {
        {"Zo\xC3\xAB", "C", "New Patient Name", "\"\xC3\xAB\""},
        {"Case", "Zo\xC3\xAB", "New Patient ID", "\"\xC3\xAB\""},
        // Refused before the question that an empty ID asks.
        {"\xE6\x9D\xB1^A", "", "New Patient Name", "\"\xE6\x9D\xB1\""},
        // A character nobody could see is named by its code.
        {"Case\tOne", "C", "New Patient Name", "U+0009"},
        {"Case", "C\u200B1", "New Patient ID", "U+200B"},
        // So is a mark, which would sit on the quote: a lone one, or one on a letter.
        {"\xCC\x81", "C", "New Patient Name", "U+0301"},
        {"Case", "Ce\xCC\x81", "New Patient ID", "U+0301"},
    };
    // Saving only is paired with reason 1, yet no study or patient has to be chosen: the typed
    // fields are what is checked.
    for (const auto& [saving, reason] : std::vector<std::pair<bool, std::int64_t>>{{true, 1}, {false, 3}}) {
        target(!saving, saving, reason);
        for (const auto& c : cases) {
            SCOPED_TRACE((saving ? "save only, " : "research, ") + c.field + " " + c.newName);
            fill(c.newName, c.newID, "1");
            const std::string refusal =
                "The " + c.field + " holds a character that cannot be written into the images: " + c.quoted + ".";
            EXPECT_EQ(start(), Messages{refusal});
            EXPECT_EQ(alerts->shown().at(0).style, AlertStyle::critical);
            EXPECT_FALSE(started);
        }
        // Carets, hyphens, spaces, brackets and underscores are printable ASCII, so the check must
        // let them through.
        fill("Zoe^Test-1 (x)", "ID_1", "1");
        EXPECT_EQ(start(), Messages{});
        EXPECT_TRUE(started);
    }
}

TEST_F(IdentityValidation, AResearchStudyNameOutsideAsciiIsRefusedAsThePortalsOwn) {
    ResearchStudy study = researchStudy("Knee Trial", std::nullopt, true);
    // %code% is filled from the chosen patient's own values, so typed fields play no part. The
    // same code goes into the ID, but the name is checked first and is the one reported.
    study.newNamePattern = "K-%code%-%repeat%";
    study.newIdPattern = "K%code%";
    Data& data = sharedData();
    data.replaceResearchStudies({study}, communications::sortVisits({study}));
    // The pop-up keeps this order and has one item ahead of the patients, so index 1 is Knee 012,
    // index 2 is Knee 014 and index 3 is Knee 013.
    data.replaceResearchPatients({{"12", "Knee 012", {{"%code%", "Zo\xC3\xAB"}}},
                                  {"14", "Knee 014", {{"%code%", "\xCC\x81"}}},
                                  {"13", "Knee 013", {{"%code%", "13"}}}});
    data.researchStudy = 0;
    target(true, false, 1);
    emit navigator().studyLoginAccepted(1);
    // This study asks for a repeat number; without one, the last start would be refused.
    identity().RepeatField->setText(QStringLiteral("0"));

    identity().PatientList->setCurrentIndex(1);
    EXPECT_EQ(start(), Messages{"The New Patient Name that Orvane gave holds a character that cannot be written into "
                                "the images: \"\xC3\xAB\"."});
    EXPECT_FALSE(started);
    identity().PatientList->setCurrentIndex(2);
    EXPECT_EQ(start(), Messages{"The New Patient Name that Orvane gave holds a character that cannot be written into "
                                "the images: U+0301."});
    EXPECT_FALSE(started);
    identity().PatientList->setCurrentIndex(3);
    EXPECT_EQ(start(), Messages{});
    EXPECT_TRUE(started);
}

TEST_F(IdentityValidation, SecondOpinionLooksOnlyAtTheCaseNumber) {
    target(true, false, 2);
    // For this target an empty name and ID raise no question, and the number field stands for the
    // case number.
    fill("", "", "");
    EXPECT_EQ(start(),
              Messages{"Unknown Case number. Please ensure your credentials have been entered and validated."});
    EXPECT_FALSE(started);
    // Any text will do as a case number; the whole number rule of the other targets does not
    // apply.
    fill("", "", "not a number");
    EXPECT_EQ(start(), Messages{});
    EXPECT_TRUE(started);
}

TEST_F(IdentityValidation, ResearchStudyAsksForPatientVisitAndRepeatNumberInOrder) {
    chooseResearchStudy(true, true);
    auto& page = identity();
    // From here each step mends just the fault last reported, so each message also proves that the
    // checks before it passed.
    page.RepeatField->clear();
    EXPECT_EQ(start(), Messages{"Please choose a patient."});
    // Item 0 is no patient, so item 2 is the second one, Knee 013. The visit pop-up counts the
    // same way, making item 2 "Week 4".
    page.PatientList->setCurrentIndex(2);
    EXPECT_EQ(start(), Messages{"Please choose a Visit."});
    page.VisitList->setCurrentIndex(2);
    EXPECT_EQ(start(), Messages{"Please enter a Repeat Number."});
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"+1.0", "The Repeat Number must be a valid whole number."},
             {" 1", "The Repeat Number must be a valid whole number."},
             {"9223372036854775808", "The Repeat Number must be a valid whole number."},
             {"-1", "The Repeat Number must be a positive whole number."},
         }) {
        page.RepeatField->setText(QString::fromStdString(text));
        EXPECT_EQ(start(), Messages{message}) << text;
        EXPECT_FALSE(started);
    }
    // Zero is allowed although the message for -1 speaks of a positive number.
    page.RepeatField->setText(QStringLiteral("0"));
    EXPECT_EQ(start(), Messages{});
    ASSERT_TRUE(started);
    const Data& data = sharedData();
    // The patient is kept as its pop-up index, but the visit as its own number: "Week 4" is item 2
    // and gives 4. The repeat number stays text.
    EXPECT_EQ(data.wizSelectedPatient, 2);
    EXPECT_EQ(data.wizPatientName, "Knee 013");
    EXPECT_EQ(data.wizVisitName, "Week 4");
    EXPECT_EQ(data.wizVisitInd, 4);
    EXPECT_EQ(data.wizSequenceNumber, "0");
}

TEST_F(IdentityValidation, ResearchStudyWithoutVisitsOrRepeatLooksAtNeither) {
    chooseResearchStudy(false, false);
    identity().PatientList->setCurrentIndex(1);
    // With no repeat number asked for, even text that would fail the number check is ignored.
    identity().RepeatField->setText(QStringLiteral("not looked at"));
    EXPECT_EQ(start(), Messages{});
    EXPECT_TRUE(started);
    EXPECT_FALSE(sharedData().wizVisitInd.has_value());
}

TEST_F(IdentityValidation, AStudyOutsideTheListOrNoPatientItemIsRefused) {
    chooseResearchStudy(false, false);
    identity().PatientList->setCurrentIndex(1);
    // The list holds one study, so index 1 is just past its end.
    sharedData().researchStudy = 1;
    EXPECT_EQ(start(), Messages{"Please select a study from the list."});
    EXPECT_FALSE(started);
    sharedData().researchStudy = 0;
    // An emptied combo box has the current index -1, not 0, and both must count as no patient.
    identity().PatientList->clear();
    EXPECT_EQ(start(), Messages{"Please choose a patient."}) << "an empty pop-up chooses no patient";
}

TEST_F(IdentityValidation, StartTakesTheBirthDateBoxesAsTheyShowAfterTheOptionsWereReset) {
    target(false, true, 0);
    fill("Case", "C", "");
    // click() runs the page's handlers as a user's click would. The order matters: the year box is
    // disabled until the first is ticked, and a disabled box ignores click().
    identity().anonBirthDateCB->click();
    identity().keepBirthYearCB->click();
    ASSERT_EQ(sharedData().wizAnonDOB, true);
    // Uploading for a second opinion offers no options: they go back to their defaults.
    target(true, false, 2);
    // The answer is gone while the box still shows its tick. A start that relied on the answer
    // alone would save without the option on display.
    EXPECT_FALSE(sharedData().wizAnonDOB.has_value());
    EXPECT_TRUE(identity().anonBirthDateCB->isChecked());
    target(false, true, 0);
    // Start reads the boxes again, which brings both answers back without another click.
    EXPECT_EQ(start(), Messages{});
    ASSERT_TRUE(started);
    EXPECT_EQ(sharedData().wizAnonDOB, true);
    EXPECT_EQ(sharedData().wizKeepBY, true);

    // Unticking the birth date also clears and disables the year box. Ticking it again enables the
    // year box but does not restore its tick.
    identity().anonBirthDateCB->click();
    EXPECT_FALSE(identity().keepBirthYearCB->isChecked() || identity().keepBirthYearCB->isEnabled());
    EXPECT_EQ(sharedData().wizKeepBY, false);
    identity().anonBirthDateCB->click();
    EXPECT_TRUE(identity().keepBirthYearCB->isEnabled());
    EXPECT_FALSE(identity().keepBirthYearCB->isChecked());
}

TEST_F(IdentityValidation, StartCopiesWhatWasValidatedSoALoginProposalIsNotSavedUnchecked) {
    // A research login filled the fields; then the target became saving only.
    target(true, false, 3);
    identity().setNewPatientName("Case 7");
    identity().setNewPatientID("Case 7");
    identity().setRepeatField("12");
    target(false, true, 3);
    Data& data = sharedData();
    EXPECT_FALSE(data.wizPatientName.has_value()) << "filling the fields is no answer yet";
    // A bad number makes this start fail, which shows that a refused start copies none of the
    // fields, the valid name included.
    identity().RepeatField->setText(QStringLiteral("x"));
    EXPECT_EQ(start(), Messages{"The Starting Sequence Number must be a valid whole number."});
    EXPECT_FALSE(data.wizPatientName.has_value()) << "nothing is copied before the answers pass";
    // Now differs from the name, so a mix-up of the two answers would show below.
    identity().newPatientID->setText(QStringLiteral("ID 7"));
    identity().RepeatField->setText(QStringLiteral("12"));
    EXPECT_EQ(start(), Messages{});
    ASSERT_TRUE(started);
    EXPECT_EQ(data.wizPatientName, "Case 7");
    EXPECT_EQ(data.wizPatientID, "ID 7");
    EXPECT_EQ(data.wizSequenceNumber, "12");
}

TEST_F(IdentityValidation, FieldActionsFillTheAnswersAndBackFollowsTheTarget) {
    Data& data = sharedData();
    // Pairs each field with a pointer to the member of Data that its handler must fill, so one
    // loop body covers all three.
    for (auto [field, answer] : std::vector<std::pair<QLineEdit*, std::optional<std::string> Data::*>>{
             {identity().newPatientName, &Data::wizPatientName},
             {identity().newPatientID, &Data::wizPatientID},
             {identity().RepeatField, &Data::wizSequenceNumber}}) {
        field->setText(QStringLiteral("typed"));
        // Emitted by hand, since setText alone does not report that editing has finished.
        emit field->editingFinished();
        EXPECT_EQ(data.*answer, "typed");
    }
    chooseResearchStudy(true, false);
    identity().PatientList->setCurrentIndex(1);
    // Called directly: setting the index in code does not emit the signal a combo box sends when
    // the user picks an item. The patient's name then replaces "typed" from the loop above.
    identity().PatientListAction();
    identity().VisitList->setCurrentIndex(2);
    identity().VisitListAction();
    EXPECT_EQ(data.wizSelectedPatient, 1);
    EXPECT_EQ(data.wizPatientName, "Knee 012");
    EXPECT_EQ(data.wizVisitName, "Week 4");
    EXPECT_EQ(data.wizVisitInd, 4);
}

TEST_F(IdentityValidation, TheOptionsButtonOpensTheOptionsSheetOnTheMainWindow) {
    target(false, true, 0);
    // isVisibleTo asks whether the button would show if the page did, so the check holds whether
    // or not page 5d is on screen.
    ASSERT_TRUE(identity().outputOptionsButton->isVisibleTo(&identity()));
    identity().outputOptionsButton->click();
    auto& sheet = *sharedData().optionsWindow;
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.mWindow, delegate->window.get());
    sheet.clickClose();
}

TEST_F(IdentityValidation, ATargetChosenDuringAScanLeavesTheScanningTitleUntilTheScanEnds) {
    // The signal sets the title and disables the button. The target() call below updates the title
    // while `scanning` is set, and must leave both as they are.
    emit navigator().scanStatusChanged(QStringLiteral("Scanning..."), QStringLiteral("Scanning..."), false);
    sharedData().scanning = true;
    target(false, true, 0);
    sharedData().scanning = false;
    EXPECT_EQ(identity().anonymizeButton->text().toStdString(), "Scanning...");
    EXPECT_FALSE(identity().anonymizeButton->isEnabled());
}
