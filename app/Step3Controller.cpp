/*
 * Builds the page from its form and keeps pointers to its controls.
 */
#include "app/Step3Controller.h"

#include "ui_Step3.h"

Step3Controller::Step3Controller(QWidget* parent) : QWidget(parent)
{
    Ui::Step3 form;
    form.setupUi(this);
    // The page's widget tree owns the controls, so these pointers outlive the local form object.
    FileCount = form.FileCount;
    PatientListTable = form.PatientListTable;
    patientNameView = form.patientNameView;
    ScanningMessage = form.ScanningMessage;
    MultiPatientAlert = form.MultiPatientAlert;
    MultiPatientMessage = form.MultiPatientMessage;
    VerifyMessage = form.VerifyMessage;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
}
