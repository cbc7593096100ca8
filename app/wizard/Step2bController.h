#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QPushButton;
class WizardNavigator;

// Page 2b: the chosen source folder.
// The page is the widget itself, built from the form "Step2b"; the fields are
// the form's controls that the wizard reaches.
class Step2bController : public QWidget {
    Q_OBJECT

public:
    explicit Step2bController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The folder panel.
    void BrowseClick();
    // Scans the chosen folder on page 3, with page 4 over it.
    void ContinueClick();
    // Back to page 1.
    void BackClick();
    // The folder panel closed: a folder other than the last one is scanned anew.
    void sourceFolderChosen(std::optional<std::filesystem::path> chosen);

    QLabel* fileString = nullptr;
    QPushButton* BrowseButton = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;

private:
    WizardNavigator& navigator_;
};
