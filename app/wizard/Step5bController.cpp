#include "app/wizard/Step5bController.h"

#include "app/wizard/MoreInfo.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "ui_Step5b.h"

#include <QStringList>

Step5bController::Step5bController(WizardNavigator& navigator, QWidget* parent) : QWidget(parent) {
    Ui::Step5b form;
    form.setupUi(this);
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

    connect(moreInfoMessage, &MoreInfo::pointerEntered, moreInfoTextMessage, &QWidget::show);
    connect(moreInfoMessage, &MoreInfo::pointerExited, moreInfoTextMessage, &QWidget::hide);
    connect(&navigator, &WizardNavigator::checkedPatientsChanged, this, &Step5bController::showMultiPatientWarning);
}

void Step5bController::showMultiPatientWarning(int checkedPatients) {
    const Data& data = sharedData();
    if (!data.selectedRB) {
        return;
    }
    const bool warn = (*data.selectedRB == "reasonRB0" || *data.selectedRB == "reasonRB2") && checkedPatients >= 2;
    moreInfoMessage->setVisible(warn);
    warningMessage->setVisible(warn);
}

void Step5bController::loadStudyList() {
    QStringList titles{QStringLiteral("--Select Study--")};
    for (const auto& study : sharedData().researchStudiesSnapshot()) {
        titles.append(QString::fromStdString(study.displayName));
    }
    studyListPopUp->clear();
    studyListPopUp->addItems(titles);
    studyListPopUp->setEnabled(false);
    StudyListHeading->setEnabled(false);
}
