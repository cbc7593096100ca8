#include "app/wizard/Step6Controller.h"

#include "app/run/RunSession.h"
#include "app/run/SecondOpinionScanWait.h"
#include "app/run/WizardRun.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "platform/Alert.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui_Step6.h"

Step6Controller::Step6Controller(WizardNavigator& navigator, QWidget* parent) : QWidget(parent) {
    Ui::Step6 form;
    form.setupUi(this);
    PageKeys::install(*this, nullptr);
    uploadProgress = form.uploadProgress;
    UploadMessage = form.UploadMessage;
    NextMessage = form.NextMessage;
    ResetButton = form.ResetButton;
    AnotherButton = form.AnotherButton;
    ExitButton = form.ExitButton;
    styleStepPanel(*this);
    // While a run goes on the bar is the page's one control: the focus rests on it, so that a
    // screen reader follows the progress and not page 3's table under it.
    uploadProgress->setFocusPolicy(Qt::TabFocus);

    connect(ResetButton, &QPushButton::clicked, this, &Step6Controller::ResetAction);
    connect(AnotherButton, &QPushButton::clicked, this, &Step6Controller::AnotherAction);
    connect(ExitButton, &QPushButton::clicked, this, &Step6Controller::ExitAction);
    connect(&navigator, &WizardNavigator::runWorking, this, &Step6Controller::showWorkingState);
    connect(&navigator, &WizardNavigator::runProgressReset, this, &Step6Controller::resetProgress);
    connect(&navigator, &WizardNavigator::runProgressChanged, uploadProgress, &QProgressBar::setValue);
    connect(&navigator, &WizardNavigator::runEnded, this,
            [this](const QString& message) { showEndState(message.toStdString()); });
    connect(&navigator, &WizardNavigator::runFailed, this, &Step6Controller::showRunFailed);
    connect(&navigator, &WizardNavigator::runRequested, this, &WizardRun::handOverMainRun);
    connect(&navigator, &WizardNavigator::secondOpinionRunRequested, this, &WizardRun::handOverSecondOpinionRun);
    // Page 5c was entered in the navigator before this page was made.
    secondOpinionScanWait_ = std::make_unique<SecondOpinionScanWait>(navigator);
}

Step6Controller::~Step6Controller() = default;

void Step6Controller::showWorkingState() {
    const Data& data = sharedData();
    if (data.send) {
        UploadMessage->setText(QStringLiteral("Anonymizing and Uploading, please wait..."));
    } else if (data.save) {
        UploadMessage->setText(QStringLiteral("Anonymizing, please wait..."));
    }
    uploadProgress->setAccessibleDescription(UploadMessage->text());
    setWaysOnVisible(false);
    if (isVisible()) {
        uploadProgress->setFocus(Qt::OtherFocusReason);
    }
}

void Step6Controller::resetProgress() {
    uploadProgress->setValue(0);
}

void Step6Controller::showEndState(const std::string& message) {
    UploadMessage->setText(QString::fromStdString(message));
    uploadProgress->setAccessibleDescription(UploadMessage->text());
    setWaysOnVisible(true);
    const Data& data = sharedData();
    // Files the scan could not read, or the portal refused and the user gave up on, are named
    // only in the report: it shows on every road then.
    const bool unread = data.patientTree.notReadCount() > 0;
    const bool notSent = RunSession::failedFileCount() > 0;
    if ((data.showReport || unread || notSent) && data.reportWindow) {
        data.reportWindow->beginSheet(data.mainWindow);
    }
}

void Step6Controller::showRunFailed(const QString& why) {
    // The cause, an unwritable destination for one, is found only after Start: the alert says it.
    showAlert(Alert{AlertStyle::critical, "An unexpected error occurred.", why.toStdString(), {}});
    showEndState("Upload incomplete.");
}

void Step6Controller::setWaysOnVisible(bool visible) {
    AnotherButton->setVisible(visible);
    ResetButton->setVisible(visible);
    NextMessage->setVisible(visible);
    ExitButton->setVisible(visible);
}

void Step6Controller::ResetAction() {
    WizardRun::restartWizard(WizardRun::Clearing::resetSession);
}

void Step6Controller::AnotherAction() {
    WizardRun::restartWizard(WizardRun::Clearing::clearPatients);
}

void Step6Controller::ExitAction() {
    // The main window's close is the application's quit; the run has ended, so nothing waits.
    if (auto* window = sharedData().mainWindow) {
        window->close();
    }
}
