#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class WizardNavigator;

// Page 2a: waiting for a disc when none was found.
// The page is the widget itself, built from the form "Step2a"; the fields are
// the form's controls that the wizard reaches.
class Step2aController : public QWidget {
    Q_OBJECT

public:
    explicit Step2aController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // Up to five looks for a disc: its scan, or the no-disc message.
    void ContinueClick();
    // Back to page 1; the disc timer is not started again.
    void BackClick();

    QPushButton* ContinueButton = nullptr;
    QLabel* DriveLabel = nullptr;
    QLabel* NoDiscMessage = nullptr;
    QPushButton* BackButton = nullptr;

private:
    WizardNavigator& navigator_;
};
