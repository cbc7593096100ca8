#include "app/wizard/Step5dController.h"

#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"

#include <QPushButton>

#include "ui_Step5d.h"

Step5dController::Step5dController(WizardNavigator& navigator, QWidget* parent) : QWidget(parent) {
    Ui::Step5d form;
    form.setupUi(this);
    InstructionsLabel = form.InstructionsLabel;
    VisitLabel = form.VisitLabel;
    RepeatLabel = form.RepeatLabel;
    PatientList = form.PatientList;
    PatientLabel = form.PatientLabel;
    VisitList = form.VisitList;
    RepeatField = form.RepeatField;
    anonBirthDateCB = form.anonBirthDateCB;
    keepBirthYearCB = form.keepBirthYearCB;
    outputOptionsButton = form.outputOptionsButton;
    newPatientName = form.newPatientName;
    newPatientID = form.newPatientID;
    anonymizeButton = form.anonymizeButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);

    connect(&navigator, &WizardNavigator::scanStatusChanged, anonymizeButton,
            [button = anonymizeButton](const QString&, const QString& title, bool enabled) {
                button->setText(title);
                button->setEnabled(enabled);
            });
}
