#pragma once

#include "anonymizer/LoginProposalFields.h"
#include "app/wizard/CredentialSteps.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Data;
class WizardNavigator;

// Page 5d: the patient, visit and new identity, and the start of the run.
// The page is the widget itself, built from the form "Step5d"; the fields are
// the form's controls that the wizard reaches. A second-opinion or research login
// fills its new-name, new-ID and repeat fields with the portal's proposal.
class Step5dController : public QWidget, public LoginProposalFields {
    Q_OBJECT

public:
    explicit Step5dController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The three text fields' action: the field's text into its Data answer.
    void storeFieldText(const QLineEdit& field, std::optional<std::string> Data::*answer);
    void PatientListAction();
    void VisitListAction();
    void KeepBYAction();
    // Anonymizing the birth date enables keeping the year; turning it off unticks that.
    void AnonDOBAction();
    void outputOptionsClick();
    // Validates the answers for the target and reason; when they pass, copies them into Data
    // and asks the navigator for the run.
    void AnonymizeClick();
    void BackClick();

    // Copies the page's answers into Data as they stand: the texts, the pop-ups' choices
    // and the birth-date boxes.
    void storeAnswers();

    // After a research-study login: the research patients, and the visits of the study at
    // item studyItem of the study pop-up, which becomes Data.researchStudy.
    void loadPatientList();
    void loadVisitList(int studyItem);
    // After a login to the study at item studyItem that asks for a repeat number: the field
    // starts at "0", the first submission, unless it holds the user's own entry for this study
    // made since the images were scanned.
    void startRepeatNumber(int studyItem);

    void setNewPatientName(const std::string& text) override;
    void setNewPatientID(const std::string& text) override;
    void setRepeatField(const std::string& text) override;

    QLabel* InstructionsLabel = nullptr;
    QLabel* VisitLabel = nullptr;
    QLabel* RepeatLabel = nullptr;
    QComboBox* PatientList = nullptr;
    QLabel* PatientLabel = nullptr;
    QComboBox* VisitList = nullptr;
    QLineEdit* RepeatField = nullptr;
    QCheckBox* anonBirthDateCB = nullptr;
    QCheckBox* keepBirthYearCB = nullptr;
    QPushButton* outputOptionsButton = nullptr;
    QLineEdit* newPatientName = nullptr;
    QLineEdit* newPatientID = nullptr;
    QPushButton* anonymizeButton = nullptr;
    QPushButton* BackButton = nullptr;

private:
    void applyLayout(const CredentialSteps::Layout& layout);
    // The fields and pop-ups take the texts of the labels beside them.
    void nameFields();
    void resetAnswers();
    // True when the answers pass; a failed check has shown its alert, a cancelled
    // confirmation nothing.
    bool validate();
    bool validateSecondOpinion();
    bool validateResearchStudy();
    bool validateNewIdentity();
    // The informative text of the confirmation, for an upload or a save-only run: what a name or
    // ID not given becomes.
    std::string identityQuestion(bool send) const;
    static bool refuse(const std::string& message);

    // Whose repeat number the field holds: the study item of the research-study login that set
    // it and the scan it was set under. Absent once anything else wrote it.
    struct RepeatRoad {
        int studyItem = 0;
        std::uint64_t scan = 0;
        bool operator==(const RepeatRoad&) const = default;
    };
    std::optional<RepeatRoad> repeatRoad_;

    WizardNavigator& navigator_;
};
