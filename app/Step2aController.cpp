/*
 * Builds the page from its form and copies the control pointers before the local form object ends.
 */
#include "app/Step2aController.h"

#include "ui_Step2a.h"

Step2aController::Step2aController(QWidget* parent) : QWidget(parent)
{
    Ui::Step2a form;
    form.setupUi(this);
    ContinueButton = form.ContinueButton;
    DriveLabel = form.DriveLabel;
    NoDiscMessage = form.NoDiscMessage;
    BackButton = form.BackButton;
}
