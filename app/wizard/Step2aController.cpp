/*
 * Lets the user look again for a disc and goes on to the scan page once there is one.
 * ContinueClick() reads the outcome of the look from the shared Data, and a failure leaves the
 * page open with a message. The labels also follow the navigator's signals, so a disc found from
 * page 1 updates them too.
 */
#include "app/wizard/Step2aController.h"

#include "app/wizard/DiscCheck.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/SourcePages.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QLabel>
#include <QPushButton>

#include "ui_Step2a.h"

Step2aController::Step2aController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step2a form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    ContinueButton = form.ContinueButton;
    DriveLabel = form.DriveLabel;
    NoDiscMessage = form.NoDiscMessage;
    BackButton = form.BackButton;

    connect(ContinueButton, &QPushButton::clicked, this, &Step2aController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step2aController::BackClick);
    connect(&navigator, &WizardNavigator::discFound, DriveLabel, &QLabel::setText);
    // The label is the connection's context, so the lambda is not called after the label is
    // destroyed.
    connect(&navigator, &WizardNavigator::discScanOpened, NoDiscMessage,
            [label = NoDiscMessage] { label->setText(QStringLiteral("Optical disc detected.")); });
}

void Step2aController::ContinueClick() {
    Data& data = sharedData();
    NoDiscMessage->hide();
    DiscCheck::findOpticalVolume(5);
    if (!data.opticalURL) {
        NoDiscMessage->setText(QStringLiteral("No disc detected. Click Continue to try scanning again."));
        NoDiscMessage->show();
        return;
    }
    SourcePages::dropTreeOfAnotherSource();
    data.fileURL = data.opticalURL;
    data.usingCD = true;
    // Continue asks for this disc outright, so an earlier set-aside mark no longer applies.
    data.discSetAside.reset();
    hide();
    SourcePages::openScanPage(navigator_, "a", true);
    NoDiscMessage->setText(QStringLiteral("Optical disc detected."));
}

void Step2aController::BackClick() {
    SourcePages::backToFirstPage(navigator_, *this);
}
