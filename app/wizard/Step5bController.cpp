#include "app/wizard/Step5bController.h"

#include "app/wizard/MoreInfo.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "app/wizard/WizardState.h"
#include "platform/Alert.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "ui_Step5b.h"

namespace {

void refuse(const char* message) {
    showAlert(Alert{AlertStyle::critical, message, "", {}});
}

bool studyListUnreadable() {
    return sharedData().portal.studyListUnreadable.load();
}

// A research study or a second opinion sends every ticked patient as one.
bool severalPatientsReason(const std::string& selectedRB) {
    return selectedRB == "reasonRB0" || selectedRB == "reasonRB2";
}

}  // namespace

Step5bController::Step5bController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step5b form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    StudyListHeading = form.StudyListHeading;
    studyListPopUp = form.studyListPopUp;
    StudyRB = form.StudyRB;
    SecondOpinionRB = form.SecondOpinionRB;
    ResearchRB = form.ResearchRB;
    moreInfoMessage = form.moreInfoMessage;
    warningMessage = form.warningMessage;
    moreInfoTextMessage = form.moreInfoTextMessage;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);

    moreInfoMessage->explain(*moreInfoTextMessage);
    connect(&navigator, &WizardNavigator::checkedPatientsChanged, this, &Step5bController::showMultiPatientWarning);
    // A patient a scan files while this page is up arrives ticked.
    connect(&navigator, &WizardNavigator::patientAdded, this, &Step5bController::refreshMultiPatientWarning);
    connect(&navigator, &WizardNavigator::sessionReset, this, &Step5bController::resetReason);
    for (QRadioButton* button : {StudyRB, SecondOpinionRB, ResearchRB}) {
        // The choice follows the buttons' state: an assistive toggle or an arrow key picks a
        // reason just as a click does.
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (on) {
                ReasonRBClick(*button);
            }
        });
    }
    // Only the user's choice counts: refilling the pop-up or putting it back on its prompt
    // chooses no study.
    connect(studyListPopUp, &QComboBox::activated, this, &Step5bController::StudySelectAction);
    connect(ContinueButton, &QPushButton::clicked, this, &Step5bController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step5bController::BackClick);
}

void Step5bController::showMultiPatientWarning(int checkedPatients) {
    const Data& data = sharedData();
    if (!data.selectedRB) {
        return;
    }
    setWarningShown(severalPatientsReason(*data.selectedRB) && checkedPatients >= 2);
}

void Step5bController::refreshMultiPatientWarning() {
    const Data& data = sharedData();
    setWarningShown(data.selectedRB && severalPatientsReason(*data.selectedRB) &&
                    WizardState::tickedPatientCount() >= 2);
}

void Step5bController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshMultiPatientWarning();
}

void Step5bController::setWarningShown(bool shown) {
    moreInfoMessage->setVisible(shown);
    warningMessage->setVisible(shown);
}

void Step5bController::loadStudyList() {
    const auto studies = sharedData().researchStudiesSnapshot();
    // A list that came but could not be read is not a portal without studies: the prompt says so.
    QStringList titles{studies.empty() && studyListUnreadable() ? QString::fromLatin1(unreadableStudyListPrompt)
                                                                : QStringLiteral("--Select Study--")};
    for (const auto& study : studies) {
        titles.append(QString::fromStdString(study.displayName));
    }
    studyListPopUp->clear();
    studyListPopUp->addItems(titles);
    // A list that arrives while the research study is the reason stays open for the choice.
    const bool studyReason = StudyRB->isChecked();
    studyListPopUp->setEnabled(studyReason);
    StudyListHeading->setEnabled(studyReason);
}

void Step5bController::ReasonRBClick(QAbstractButton& sender) {
    Data& data = sharedData();
    const auto ticked = WizardState::tickedPatientCount();
    if (&sender == StudyRB) {
        // The study is configured for when one is picked.
        if (!studyListPopUp->isEnabled()) {
            studyListPopUp->setEnabled(true);
            studyListPopUp->setCurrentIndex(0);
            StudyListHeading->setEnabled(true);
            data.sendReason = 1;
        }
    } else {
        StudyListHeading->setEnabled(false);
        studyListPopUp->setEnabled(false);
        studyListPopUp->setCurrentIndex(0);
        if (&sender == SecondOpinionRB) {
            data.sendReason = 2;
        } else if (&sender == ResearchRB) {
            data.sendReason = 3;
        }
        WizardState::updateOutputOptionsButton();
        WizardState::configureCredentialSteps();
    }
    const QString identifier = sender.property("identifier").toString();
    data.selectedRB = identifier.isEmpty() ? std::nullopt : std::optional(identifier.toStdString());
    setWarningShown((&sender == StudyRB || &sender == SecondOpinionRB) && ticked >= 2);
}

void Step5bController::StudySelectAction() {
    sharedData().researchStudy = studyListPopUp->currentIndex() - 1;
    WizardState::updateOutputOptionsButton();
    WizardState::configureCredentialSteps();
}

void Step5bController::ContinueClick() {
    const Data& data = sharedData();
    if (!data.selectedRB) {
        refuse("Please select a reason.");
        return;
    }
    // A pop-up with no item chosen names no study either.
    if (*data.selectedRB == "reasonRB0" && studyListPopUp->currentIndex() <= 0) {
        refuse(studyListPopUp->count() <= 1 && studyListUnreadable()
                   ? "The list of research studies that Orvane sent could not be read. Please start the "
                     "application again later, or contact Orvane."
                   : "Please select a study from the list.");
        return;
    }
    navigator_.hide(WizardPage::Step5b);
    navigator_.show(WizardPage::Step5c);
}

void Step5bController::BackClick() {
    navigator_.hide(WizardPage::Step5b);
    navigator_.show(sharedData().save ? WizardPage::Step5a : WizardPage::Step4);
}

void Step5bController::resetReason() {
    // Buttons of one group cannot all be off while they exclude each other.
    for (QRadioButton* button : {StudyRB, SecondOpinionRB, ResearchRB}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    studyListPopUp->setCurrentIndex(studyListPopUp->count() > 0 ? 0 : -1);
    studyListPopUp->setEnabled(false);
    StudyListHeading->setEnabled(false);
}
