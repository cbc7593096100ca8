#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class SecondOpinionScanWait;
class WizardNavigator;

// Page 6: the run's progress and its ending, then Reset, Another or Exit.
// The page is the widget itself, built from the form "Step6"; the fields are
// the form's controls that the wizard reaches. Main thread only.
class Step6Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step6Controller(WizardNavigator& navigator, QWidget* parent = nullptr);
    ~Step6Controller() override;

    // The run is working: its message by target, the ways on hidden.
    void showWorkingState();
    void resetProgress();
    // The run has ended with this message: the ways on shown, and the report sheet when the
    // target asks for it.
    void showEndState(const std::string& message);
    // The run stopped on a fatal error, for this reason.
    void showRunFailed(const QString& why);

    // Start again from nothing, or keep the answers and take another source.
    void ResetAction();
    void AnotherAction();
    // Quits, as File > Quit does: nothing is saved.
    void ExitAction();

    QProgressBar* uploadProgress = nullptr;
    QLabel* UploadMessage = nullptr;
    QLabel* NextMessage = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* AnotherButton = nullptr;
    QPushButton* ExitButton = nullptr;

private:
    void setWaysOnVisible(bool visible);

    std::unique_ptr<SecondOpinionScanWait> secondOpinionScanWait_;
};
