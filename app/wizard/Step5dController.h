#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WizardNavigator;

// Page 5d: the patient, visit and new identity, and the start of the run.
// The page is the widget itself, built from the form "Step5d"; the fields are
// the form's controls that the wizard reaches.
class Step5dController : public QWidget {
    Q_OBJECT

public:
    explicit Step5dController(WizardNavigator& navigator, QWidget* parent = nullptr);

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
};
