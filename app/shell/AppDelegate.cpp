/*
 * Assembles the application and runs its start-up steps. setUpWizard makes the pages first, since
 * the portal client and the disc check both use them, then picks the opening page and finally
 * posts the portal calls to Data.scanQueue. Their answers return through the main queue, where
 * alerts and pages may be touched.
 */
#include "app/shell/AppDelegate.h"

#include "anonymizer/communications.h"
#include "app/wizard/DiscCheck.h"
#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/WizardScan.h"
#include "app/Data.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <QDesktopServices>
#include <QFrame>
#include <QString>
#include <QUrl>

#include <string>
#include <utility>

AppDelegate::AppDelegate() : AppDelegate(Services{}) {}

AppDelegate::AppDelegate(Services services)
    : window(std::make_unique<MainWindow>()),
      optionsWindow(std::make_unique<OutputOptionsWindowController>()),
      reportWindow(std::make_unique<OutputReportWindowController>()),
      navigator(std::make_unique<WizardNavigator>()),
      services_(std::move(services)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    setUpWizard();
}

void AppDelegate::setUpWizard() {
    registry_.makePages(*window, *navigator);
    registry_.enterWindows(*window, *optionsWindow, *reportWindow);
    window->returnFocusAfter(*optionsWindow);
    window->returnFocusAfter(*reportWindow);
    auto* scanPage = page<Step3Controller>();
    // The floor is mapped to the content view's coordinates at each call, so it follows the page's
    // current position.
    window->keepPanelsAbove(*scanPage->PatientListTable, [scanPage, content = window->contentView()] {
        return scanPage->mapTo(content, QPoint(0, scanPage->panelFloor())).y();
    });
    // The client keeps the last page, through which a run shows its progress.
    Data& data = sharedData();
    data.comm = std::make_shared<communications>(data.portal, services_.portal, data.step6ViewController);

    navigator->hide(WizardPage::Step2a);
    navigator->hide(WizardPage::Step2b);
    checkForDisc();
    for (const auto panel : {WizardPage::Step4, WizardPage::Step5a, WizardPage::Step5b, WizardPage::Step5c,
                             WizardPage::Step5d, WizardPage::Step6}) {
        navigator->hide(panel);
    }
    // The task holds its own copies of the client and the services and calls a static method, so
    // it does not depend on this object.
    data.scanQueue->async([comm = data.comm, services = services_] { checkForNewVersion(comm, services); });
}

// One look, no waiting: with a disc the application opens on the scan page
// with the disc's scan running, otherwise on page 1.
void AppDelegate::checkForDisc() {
    // The disc pages and the disc-polling timer look through the same probe.
    DiscCheck::setProbe(services_.discProbe);
    // The result is read from Data.opticalURL below.
    DiscCheck::findOpticalVolume(1);
    auto& data = sharedData();
    if (!data.opticalURL) {
        navigator->hide(WizardPage::Step3);
        return;
    }
    navigator->hide(WizardPage::Step1);
    // The source is set before the scan is started.
    data.fileURL = data.opticalURL;
    page<Step3Controller>()->prevStep = "a";
    WizardScan::start();
}

void AppDelegate::checkForNewVersion(const std::shared_ptr<communications>& comm, const Services& services) {
    if (!comm) {
        return;
    }
    // A false answer leads to the question. The study list is requested in either case, without
    // waiting for the user's reply.
    if (!comm->checkVersion()) {
        mainQueue().async([services] { promptForNewVersion(services); });
    }
    if (comm->getResearchStudies()) {
        // The page is looked up when the task runs on the main queue, and the list is skipped if
        // there is none.
        mainQueue().async([] {
            if (auto* page = sharedData().step5bViewController) {
                page->loadStudyList();
            }
        });
    }
}

void AppDelegate::promptForNewVersion(const Services& services) {
    Alert alert;
    alert.style = AlertStyle::informational;
    alert.message = "A new version of the Orvane DICOM Anonymizer is available. Would you like to download it?";
    alert.buttons = {"Yes", "No"};
    // The answer is the button's index: 0 is "Yes", and anything else ends here.
    if (showAlert(alert) != 0) {
        return;
    }
    const auto address = services.portal.endpoint("/quorvel/anonymizerdownload/");
    if (!address) {
        return;
    }
    services.openURL(*address);
}

void AppDelegate::openInBrowser(const std::string& url) {
    // StrictMode rejects a malformed address instead of repairing it as Qt's tolerant parsing
    // would; nothing is opened then.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (address.isValid()) {
        QDesktopServices::openUrl(address);
    }
}
