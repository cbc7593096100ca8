#include "app/shell/AppDelegate.h"

#include "anonymizer/communications.h"
#include "app/wizard/DiscCheck.h"
#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step2aController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardScan.h"
#include "dicom/Data.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <string>
#include <utility>

AppDelegate::AppDelegate() : AppDelegate(Services{}) {}

AppDelegate::AppDelegate(Services services)
    : window(std::make_unique<MainWindow>()),
      optionsWindow(std::make_unique<OutputOptionsWindowController>()),
      reportWindow(std::make_unique<OutputReportWindowController>()),
      services_(std::move(services)) {}

AppDelegate::~AppDelegate() {
    // Data outlives the windows; it must not point at them once they are gone.
    auto& data = sharedData();
    data.step1ViewController = nullptr;
    data.step2aViewController = nullptr;
    data.step2bViewController = nullptr;
    data.step3ViewController = nullptr;
    data.step4ViewController = nullptr;
    data.step5aViewController = nullptr;
    data.step5bViewController = nullptr;
    data.step5cViewController = nullptr;
    data.step5dViewController = nullptr;
    data.step6ViewController = nullptr;
    data.optionsWindow = nullptr;
    data.reportWindow = nullptr;
    data.mainWindow = nullptr;
}

void AppDelegate::applicationDidFinishLaunching() {
    setUpWizard();
}

void AppDelegate::setUpWizard() {
    createPages();
    registerInData();
    // The client keeps the last page, through which a run shows its progress.
    sharedData().comm = std::make_shared<communications>(sharedData(), services_.portal);

    step2aViewController->hide();
    step2bViewController->hide();
    checkForDisc();
    for (QWidget* panel : std::initializer_list<QWidget*>{step4ViewController.get(), step5aViewController.get(),
                                                          step5bViewController.get(), step5cViewController.get(),
                                                          step5dViewController.get(), step6ViewController.get()}) {
        panel->hide();
    }
    auto& data = sharedData();
    data.scanQueue->async([comm = data.comm, services = services_] { checkForNewVersion(comm, services); });
}

void AppDelegate::createPages() {
    using Fit = MainWindow::PageFit;
    step1ViewController = std::make_unique<Step1Controller>();
    step2aViewController = std::make_unique<Step2aController>();
    step2bViewController = std::make_unique<Step2bController>();
    step3ViewController = std::make_unique<Step3Controller>();
    step4ViewController = std::make_unique<Step4Controller>();
    step5aViewController = std::make_unique<Step5aController>();
    step5bViewController = std::make_unique<Step5bController>();
    step5cViewController = std::make_unique<Step5cController>();
    step5dViewController = std::make_unique<Step5dController>();
    step6ViewController = std::make_unique<Step6Controller>();

    window->addPage(*step1ViewController, Fit::fill);
    window->addPage(*step2aViewController, Fit::fill);
    window->addPage(*step2bViewController, Fit::fill);
    window->addPage(*step3ViewController, Fit::fill);
    window->addPage(*step4ViewController, Fit::panel);
    window->addPage(*step5aViewController, Fit::panel);
    window->addPage(*step5bViewController, Fit::panel);
    window->addPage(*step5cViewController, Fit::panel);
    window->addPage(*step5dViewController, Fit::panel);
    window->addPage(*step6ViewController, Fit::panel);
}

void AppDelegate::registerInData() {
    auto& data = sharedData();
    data.step1ViewController = step1ViewController.get();
    data.step2aViewController = step2aViewController.get();
    data.step2bViewController = step2bViewController.get();
    data.step3ViewController = step3ViewController.get();
    data.step4ViewController = step4ViewController.get();
    data.step5aViewController = step5aViewController.get();
    data.step5bViewController = step5bViewController.get();
    data.step5cViewController = step5cViewController.get();
    data.step5dViewController = step5dViewController.get();
    data.step6ViewController = step6ViewController.get();
    data.optionsWindow = optionsWindow.get();
    data.reportWindow = reportWindow.get();
    data.mainWindow = window.get();
}

// One look, no waiting: with a disc the application opens on the scan page
// with the disc's scan running, otherwise on page 1.
void AppDelegate::checkForDisc() {
    // The disc pages and the disc-polling timer look through the same probe.
    DiscCheck::setProbe(services_.discProbe);
    DiscCheck::findOpticalVolume(1);
    auto& data = sharedData();
    if (!data.opticalURL) {
        step3ViewController->hide();
        return;
    }
    step1ViewController->hide();
    data.fileURL = data.opticalURL;
    step3ViewController->prevStep = "a";
    WizardScan::start();
}

void AppDelegate::checkForNewVersion(const std::shared_ptr<communications>& comm, const Services& services) {
    if (!comm) {
        return;
    }
    if (!comm->checkVersion()) {
        mainQueue().async([services] { promptForNewVersion(services); });
    }
    if (comm->getResearchStudies()) {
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
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (address.isValid()) {
        QDesktopServices::openUrl(address);
    }
}
