#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class WizardNavigator;

// Page 6: the run's progress and its ending.
// The page is the widget itself, built from the form "Step6"; the fields are
// the form's controls that the wizard reaches.
class Step6Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step6Controller(WizardNavigator& navigator, QWidget* parent = nullptr);

    QProgressBar* uploadProgress = nullptr;
    QLabel* UploadMessage = nullptr;
    QLabel* NextMessage = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* AnotherButton = nullptr;
    QPushButton* ExitButton = nullptr;
};
