#include "app/wizard/Step5cController.h"

#include "app/wizard/StepPanel.h"
#include "ui_Step5c.h"

Step5cController::Step5cController(WizardNavigator& /*navigator*/, QWidget* parent) : QWidget(parent) {
    Ui::Step5c form;
    form.setupUi(this);
    CredentialMessage = form.CredentialMessage;
    UsernameInput = form.UsernameInput;
    PasswordInput = form.PasswordInput;
    UsernameLabel = form.UsernameLabel;
    PasswordLabel = form.PasswordLabel;
    CaseNumberInput = form.CaseNumberInput;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);
}
