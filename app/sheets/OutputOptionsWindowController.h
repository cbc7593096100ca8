#pragma once

#include <QDialog>
#include <QPointer>

class Data;
class QAbstractButton;
class QCheckBox;
class QRadioButton;

// The output options sheet, built from the form "OptionsWindow". Each control
// writes its Data field when its state changes (by a click, Space or an assistive
// toggle alike); each showing reads the Data fields, so what the user sees is what
// the run will do.
class OutputOptionsWindowController : public QDialog {
    Q_OBJECT

public:
    explicit OutputOptionsWindowController(QWidget* parent = nullptr);

    // Sets mWindow and shows the sheet on it.
    void beginSheet(QWidget* window);

    // The controls as the options' defaults leave them: every option off, the timepoint and
    // modality choices off and disabled. The removal options keep what they show.
    void showDefaultOptions();

    // The window the sheet is attached to.
    QPointer<QWidget> mWindow;
    QCheckBox* setTimepoints = nullptr;
    QCheckBox* anonImageDates = nullptr;
    QCheckBox* XRay = nullptr;
    QCheckBox* MRI = nullptr;
    QCheckBox* CT = nullptr;
    QRadioButton* studyUIDRB = nullptr;
    QRadioButton* studyDateRB = nullptr;
    QCheckBox* modalitiesCB = nullptr;
    QCheckBox* randomizePats = nullptr;
    QCheckBox* preserveFoldersCB = nullptr;
    QCheckBox* removePhysicianCB = nullptr;
    QCheckBox* removeNonStandardCB = nullptr;

public slots:
    void clickImageDates();
    void clickRandomizePats();
    void clickTimepoint();
    void clickTimepointRB(QAbstractButton* sender);
    void clickModalities();
    void clickXRay();
    void clickMRI();
    void clickCT();
    void clickPreserveCB();
    void clickRemovePhysicianCB();
    void clickRemoveNonStandardCB();
    void clickPatientDemogCB();
    void clickClose();
    // Escape (and the window's own close) ends the sheet as Close does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The control's action runs when its state changes, unless the sheet is showing values.
    void follow(QAbstractButton* control, void (OutputOptionsWindowController::*action)());
    static void setOptionFlag(const QAbstractButton& sender, bool Data::*field);
    void showDataValues();

    QCheckBox* removePatientDemogCB_ = nullptr;
    // True while the controls are set from Data, which they then must not write back.
    bool showingValues_ = false;
};
