#pragma once

#include <QWidget>

class QPushButton;

// Page 1: the choice of source, a disc or a folder.
// The page is the widget itself, built from the form "Step1"; the fields are
// the form's controls that the wizard reaches.
class Step1Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step1Controller(QWidget* parent = nullptr);

    QPushButton* CDDVDButton = nullptr;
    QPushButton* FileSystemButton = nullptr;
};
