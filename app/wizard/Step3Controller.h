#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class PatientSelectCheckbox;
class PatientTableView;
class QFrame;
class QLabel;
class QPushButton;
class WizardNavigator;

// Page 3: the scan's progress and the patient list.
// The page is the widget itself, built from the form "Step3"; the fields are
// the form's controls that the wizard reaches.
class Step3Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step3Controller(WizardNavigator& navigator, QWidget* parent = nullptr);

    // Adds the row of entry index of Data.patientInfo, its box on; main thread only.
    void addPatientRow(std::int64_t index);
    // Back to the source page that started the scan; the scan and the list stay.
    void BackClick();
    // Opens page 4 over this page.
    void ContinueClick();
    // A patient's box was clicked: every file of the patient follows it.
    void clickPatientSelect(PatientSelectCheckbox* sender);
    // While a run writes the selected files, the patient and series boxes, Back and Continue
    // are disabled; rows can still be selected and series viewed.
    void holdSelectionForRun(bool running);

    // Where the panels over this page must end (in its coordinates) to leave the thumbnail
    // strip and its series boxes in view, whether the strip is shown yet or not.
    int panelFloor() const;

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

protected:
    // Tab walks the page in reading order, through the boxes the scan adds too.
    bool focusNextPrevChild(bool next) override;

private:
    WizardNavigator& navigator_;
    // Back and Continue as they were when the run started.
    bool backEnabledBeforeRun_ = true;
    bool continueEnabledBeforeRun_ = false;
    // Tells the reason page how many patients are checked, for its warning.
    void refreshMultiPatientWarning();
};
