#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPushButton;
class WizardNavigator;

// A second-opinion upload starts straight from page 5c's Continue, so while a scan still
// fills the tree that button waits for it as page 5d's start button does: titled
// "Scanning..." and disabled while page 5c is shown for a second-opinion upload, restored when
// the scan ends or the page goes. Main thread only.
class SecondOpinionScanWait : public QObject {
    Q_OBJECT

public:
    // Made once page 5c is entered in the navigator.
    explicit SecondOpinionScanWait(WizardNavigator& navigator);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void hold(QPushButton& button);
    void release();

    WizardNavigator& navigator_;
    bool scanning_ = false;
    // The button held, with the title it had.
    QPointer<QPushButton> held_;
    QString heldTitle_;
};
