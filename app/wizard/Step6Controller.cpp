#include "app/wizard/Step6Controller.h"

#include "app/wizard/StepPanel.h"
#include "ui_Step6.h"

Step6Controller::Step6Controller(WizardNavigator& /*navigator*/, QWidget* parent) : QWidget(parent) {
    Ui::Step6 form;
    form.setupUi(this);
    uploadProgress = form.uploadProgress;
    UploadMessage = form.UploadMessage;
    NextMessage = form.NextMessage;
    ResetButton = form.ResetButton;
    AnotherButton = form.AnotherButton;
    ExitButton = form.ExitButton;
    styleStepPanel(*this);
}
