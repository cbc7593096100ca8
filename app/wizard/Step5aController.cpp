#include "app/wizard/Step5aController.h"

#include "app/wizard/StepPanel.h"
#include "ui_Step5a.h"

Step5aController::Step5aController(WizardNavigator& /*navigator*/, QWidget* parent) : QWidget(parent) {
    Ui::Step5a form;
    form.setupUi(this);
    DestFolder = form.DestFolder;
    BrowseButton = form.BrowseButton;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);
}
