#pragma once

#include <QTimer>
#include <QWidget>

class QPushButton;
class WizardNavigator;

// Page 1: the choice of source, a disc or a folder.
// The page is the widget itself, built from the form "Step1"; the fields are
// the form's controls that the wizard reaches.
//
// Its timer polls for a disc every two seconds while the wizard leads, and opens
// the scan as soon as one is inserted.
class Step1Controller : public QWidget {
    Q_OBJECT

public:
    explicit Step1Controller(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The disc button: up to ten looks for a disc, then its scan or page 2a.
    void CDDVDClick();
    // The folder button: page 2b and the folder panel; the disc timer stops.
    void FileSystemClick();
    // The timer's tick. A disc set aside (its patients emptied while it stayed in the drive)
    // is not scanned again until it has gone.
    void checkForOptical();

    QPushButton* CDDVDButton = nullptr;
    QPushButton* FileSystemButton = nullptr;
    // Stopped for good by advanced mode, the folder choice, or a tick that starts a scan.
    QTimer checkForOpticalTimer;

private:
    WizardNavigator& navigator_;
};
