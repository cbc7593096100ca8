/*
 * Builds the page from its form and keeps pointers to the folder label and three buttons.
 */
#include "app/Step2bController.h"

#include "ui_Step2b.h"

Step2bController::Step2bController(QWidget* parent) : QWidget(parent)
{
    Ui::Step2b form;
    form.setupUi(this);
    fileString = form.fileString;
    BrowseButton = form.BrowseButton;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
}
