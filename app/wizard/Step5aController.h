#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QPushButton;
class WizardNavigator;

// Page 5a: the destination folder for saved images.
// The page is the widget itself, built from the form "Step5a"; the fields are
// the form's controls that the wizard reaches.
class Step5aController : public QWidget {
    Q_OBJECT

public:
    explicit Step5aController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The folder panel, which may make a new folder.
    void BrowseClick();
    // The panel closed: a chosen folder becomes the destination; a cancelled panel changes nothing.
    void destinationFolderChosen(const std::optional<std::filesystem::path>& chosen);
    // With a destination, the reason (uploading too) or the new identity (saving only).
    void ContinueClick();
    void BackClick();

    QLabel* DestFolder = nullptr;
    QPushButton* BrowseButton = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;

private:
    WizardNavigator& navigator_;
};
