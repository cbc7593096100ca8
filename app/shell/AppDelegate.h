#pragma once

#include "anonymizer/PortalSettings.h"
#include "dicom/DiscProbe.h"

#include <functional>
#include <memory>
#include <string>

class MainWindow;
class OutputOptionsWindowController;
class OutputReportWindowController;
class Step1Controller;
class Step2aController;
class Step2bController;
class Step3Controller;
class Step4Controller;
class Step5aController;
class Step5bController;
class Step5cController;
class Step5dController;
class Step6Controller;
class communications;

// Builds the application at start-up: the main window with the ten wizard
// pages, the two sheets, the start-up disc check and the portal calls. It
// owns every window and page; Data only finds them.
class AppDelegate {
public:
    // Where the application finds the portal and the disc drive; tests give
    // their own.
    struct Services {
        PortalSettings portal = PortalSettings::fromBundle();
        DiscProbe discProbe;
        // Shows a web page in the user's browser.
        std::function<void(const std::string& url)> openURL = openInBrowser;
    };

    static void openInBrowser(const std::string& url);

    AppDelegate();
    explicit AppDelegate(Services services);
    ~AppDelegate();

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Runs once the event loop can run: setUpWizard.
    void applicationDidFinishLaunching();

    // Creates and stacks the pages, registers them in Data, makes Data.comm,
    // runs one disc check, then posts the version check and the study list.
    void setUpWizard();

    // On Data.scanQueue: the version check, then the study list; both report
    // back asynchronously on the main queue.
    static void checkForNewVersion(const std::shared_ptr<communications>& comm, const Services& services);
    // On the main queue: the new-version question; "Yes" opens the portal's
    // download page in the browser.
    static void promptForNewVersion(const Services& services);

    // Declared first so that it goes last: pages and sheets live inside it.
    const std::unique_ptr<MainWindow> window;
    const std::unique_ptr<OutputOptionsWindowController> optionsWindow;
    const std::unique_ptr<OutputReportWindowController> reportWindow;
    std::unique_ptr<Step1Controller> step1ViewController;
    std::unique_ptr<Step2aController> step2aViewController;
    std::unique_ptr<Step2bController> step2bViewController;
    std::unique_ptr<Step3Controller> step3ViewController;
    std::unique_ptr<Step4Controller> step4ViewController;
    std::unique_ptr<Step5aController> step5aViewController;
    std::unique_ptr<Step5bController> step5bViewController;
    std::unique_ptr<Step5cController> step5cViewController;
    std::unique_ptr<Step5dController> step5dViewController;
    std::unique_ptr<Step6Controller> step6ViewController;

private:
    void createPages();
    void registerInData();
    void checkForDisc();

    const Services services_;
};
