#include "app/wizard/Step5bController.h"

#include "app/wizard/MoreInfo.h"
#include "app/wizard/StepPanel.h"
#include "dicom/Data.h"
#include "ui_Step5b.h"

#include <QStringList>

Step5bController::Step5bController(QWidget* parent) : QWidget(parent) {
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
