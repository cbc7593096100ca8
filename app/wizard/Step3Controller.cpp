#include "app/wizard/Step3Controller.h"

#include "app/patients/FileSelection.h"
#include "app/wizard/MoreInfo.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/patients/ThumbnailStrip.h"
#include "dicom/Data.h"
#include "dicom/PatientInfo.h"

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <mutex>

#include "ui_Step3.h"

Step3Controller::Step3Controller(QWidget* parent) : QWidget(parent) {
    Ui::Step3 form;
    form.setupUi(this);
    FileCount = form.FileCount;
    PatientListTable = form.PatientListTable;
    patientNameView = form.patientNameView;
    ScanningMessage = form.ScanningMessage;
    MultiPatientAlert = form.MultiPatientAlert;
    MultiPatientMessage = form.MultiPatientMessage;
    VerifyMessage = form.VerifyMessage;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;

    connect(BackButton, &QPushButton::clicked, this, &Step3Controller::BackClick);
    connect(ContinueButton, &QPushButton::clicked, this, &Step3Controller::ContinueClick);
}

void Step3Controller::addPatientRow(std::int64_t index) {
    Data& data = sharedData();
    std::shared_ptr<PatientInfo> patient;
    {
        const std::lock_guard lock(data.patientMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= data.patientInfo.size()) {
            return;
        }
        patient = data.patientInfo[static_cast<std::size_t>(index)];
    }
    auto box = std::make_unique<PatientSelectCheckbox>();
    box->setCheckState(Qt::Checked);
    box->patient = patient;
    connect(box.get(), &QCheckBox::clicked, this, [this, sender = box.get()] { clickPatientSelect(sender); });
    {
        const std::lock_guard lock(data.patientMutex);
        patient->wizSelectBox = box.get();
    }
    patientNameView->insertPatientRow(static_cast<int>(index), box.release());
}

void Step3Controller::clickPatientSelect(PatientSelectCheckbox* sender) {
    const int row = patientNameView->rowOfBox(sender);
    std::shared_ptr<PatientInfo> patient;
    {
        Data& data = sharedData();
        const std::lock_guard lock(data.patientMutex);
        if (row < 0 || static_cast<std::size_t>(row) >= data.patientInfo.size()) {
            return;
        }
        patient = data.patientInfo[static_cast<std::size_t>(row)];
    }
    // A click never leaves the box mixed.
    if (sender->checkState() == Qt::PartiallyChecked) {
        sender->setCheckState(Qt::Checked);
    }
    const bool selected = sender->checkState() == Qt::Checked;
    FileSelection::selectPatient(*patient, selected);
    if (ThumbnailStrip::selectedRow(*patientNameView) == row) {
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                if (series->selectBox) {
                    series->selectBox->setChecked(selected);
                }
            }
        }
    }
    refreshMultiPatientWarning();
}

void Step3Controller::refreshMultiPatientWarning() {
    Data& data = sharedData();
    int checked = 0;
    for (int row = 0; row < patientNameView->rowCount(); ++row) {
        const auto* box = patientNameView->boxAt(row);
        checked += box && box->checkState() != Qt::Unchecked ? 1 : 0;
    }
    auto* reasonPage = data.step5bViewController;
    if (!data.selectedRB || !reasonPage) {
        return;
    }
    const bool warn = (*data.selectedRB == "reasonRB0" || *data.selectedRB == "reasonRB2") && checked >= 2;
    for (QWidget* message :
         {static_cast<QWidget*>(reasonPage->moreInfoMessage), static_cast<QWidget*>(reasonPage->warningMessage)}) {
        if (message) {
            message->setVisible(warn);
        }
    }
}

void Step3Controller::BackClick() {
    if (!prevStep) {
        return;
    }
    Data& data = sharedData();
    hide();
    QWidget* source = *prevStep == "a" ? static_cast<QWidget*>(data.step2aViewController)
                                       : static_cast<QWidget*>(data.step2bViewController);
    if (source) {
        source->show();
    }
}

void Step3Controller::ContinueClick() {
    ContinueButton->setEnabled(false);
    if (auto* target = sharedData().step4ViewController) {
        target->show();
    }
}

void Step3Controller::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    patientNameView->setFocus();
}
