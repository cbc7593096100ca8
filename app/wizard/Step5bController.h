#pragma once

#include <QWidget>

class MoreInfo;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class WizardNavigator;

// Page 5b: why the images are uploaded, and the research study.
// The page is the widget itself, built from the form "Step5b"; the fields are
// the form's controls that the wizard reaches.
class Step5bController : public QWidget {
    Q_OBJECT

public:
    explicit Step5bController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The study pop-up's prompt when the portal's study list came but could not be read.
    static constexpr const char* unreadableStudyListPrompt = "--Study list could not be read--";

    // Refills the study pop-up from the portal's study list. It is open for a choice only
    // while the research study is the reason.
    void loadStudyList();

    // The two warnings, shown for a research study or second opinion with several patients
    // checked on the scan page, hidden for another reason; left as they are with no reason yet.
    void showMultiPatientWarning(int checkedPatients);
    // The warnings as the reason and the patients ticked now ask, whatever led here: the page
    // checks when it is shown, since the rows may have changed while it was away (Another, Back,
    // a new scan) with the reason left on.
    void refreshMultiPatientWarning();

    // A reason button was clicked: the reason, the study pop-up and the warnings follow it.
    void ReasonRBClick(QAbstractButton& sender);
    // The user chose an item of the study pop-up.
    void StudySelectAction();
    // With a reason (and for a research study a study), the credentials page.
    void ContinueClick();
    void BackClick();

    QLabel* StudyListHeading = nullptr;
    QComboBox* studyListPopUp = nullptr;
    QRadioButton* StudyRB = nullptr;
    QRadioButton* SecondOpinionRB = nullptr;
    QRadioButton* ResearchRB = nullptr;
    MoreInfo* moreInfoMessage = nullptr;
    QLabel* warningMessage = nullptr;
    QLabel* moreInfoTextMessage = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setWarningShown(bool shown);
    // Every reason button off, the pop-up back on its prompt and closed.
    void resetReason();

    WizardNavigator& navigator_;
};
