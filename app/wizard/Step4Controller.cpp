#include "app/wizard/Step4Controller.h"

#include "app/wizard/StepPanel.h"
#include "ui_Step4.h"

Step4Controller::Step4Controller(WizardNavigator& /*navigator*/, QWidget* parent) : QWidget(parent) {
    Ui::Step4 form;
    form.setupUi(this);
    SendOnlyButton = form.SendOnlyButton;
    SaveOnlyButton = form.SaveOnlyButton;
    SendAndSaveButton = form.SendAndSaveButton;
    BackButton = form.BackButton;
    AdvancedButton = form.AdvancedButton;
    styleStepPanel(*this);
}
