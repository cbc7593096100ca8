#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// Page 2b: the chosen source folder.
// The page is the widget itself, built from the form "Step2b"; the fields are
// the form's controls that the wizard reaches.
class Step2bController : public QWidget {
    Q_OBJECT

public:
    explicit Step2bController(QWidget* parent = nullptr);

    QLabel* fileString = nullptr;
    QPushButton* BrowseButton = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;
};
