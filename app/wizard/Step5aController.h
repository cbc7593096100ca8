#pragma once

#include <QWidget>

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

    QLabel* DestFolder = nullptr;
    QPushButton* BrowseButton = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;
};
