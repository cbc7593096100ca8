#pragma once

#include <QWidget>

#include <optional>
#include <string>

class PatientTableView;
class QFrame;
class QLabel;
class QPushButton;

// Page 3: the scan's progress and the patient list.
// The page is the widget itself, built from the form "Step3"; the fields are
// the form's controls that the wizard reaches.
class Step3Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step3Controller(QWidget* parent = nullptr);

    QLabel* FileCount = nullptr;
    QFrame* PatientListTable = nullptr;
    PatientTableView* patientNameView = nullptr;
    QLabel* ScanningMessage = nullptr;
    QLabel* MultiPatientAlert = nullptr;
    QLabel* MultiPatientMessage = nullptr;
    QLabel* VerifyMessage = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;

    // "a" when entered from the disc path, "b" from the folder path.
    std::optional<std::string> prevStep;
};
