#pragma once

#include <QWidget>

class QPushButton;
class WizardNavigator;

// Page 4: what to do with the anonymized images (upload, save or both).
// The page is the widget itself, built from the form "Step4"; the fields are
// the form's controls that the wizard reaches.
class Step4Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step4Controller(WizardNavigator& navigator, QWidget* parent = nullptr);

    // Upload only: the reason comes next.
    void SendOnlyClick();
    void SaveOnlyClick();
    void SendAndSaveClick();
    // Saving, with or without the upload: the destination comes next.
    void chooseSave(bool send);
    // Back to the choice of source: the patient list and the tree are emptied.
    void BackClick();

    QPushButton* SendOnlyButton = nullptr;
    QPushButton* SaveOnlyButton = nullptr;
    QPushButton* SendAndSaveButton = nullptr;
    QPushButton* BackButton = nullptr;
    // Hidden: the advanced mode has no page to show.
    QPushButton* AdvancedButton = nullptr;

private:
    WizardNavigator& navigator_;
};
