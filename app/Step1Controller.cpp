/*
 * Builds the page from its form and keeps its two button pointers.
 */
#include "app/Step1Controller.h"

#include "ui_Step1.h"

Step1Controller::Step1Controller(QWidget* parent) : QWidget(parent)
{
    Ui::Step1 form;
    form.setupUi(this);
    CDDVDButton = form.CDDVDButton;
    FileSystemButton = form.FileSystemButton;
}
