#pragma once

#include "anonymizer/PortalSettings.h"
#include "app/shell/WindowRegistry.h"
#include "app/wizard/WizardNavigator.h"
#include "dicom/DiscProbe.h"
#include "viewer/ViewerWindows.h"

#include <functional>
#include <memory>
#include <string>

class MainWindow;
class OutputOptionsWindowController;
class OutputReportWindowController;
class communications;

// Builds the application at start-up: the main window with the ten wizard
// pages, the two sheets, the start-up disc check and the portal calls. It
// owns every window and page (the pages through its registry); Data and the
// navigator only find them.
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

    // Creates and stacks the pages, registers them and the windows, makes Data.comm,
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
    // Declared before the registry: the pages may reach it while they go.
    const std::unique_ptr<WizardNavigator> navigator;

    // The page controller of type Page (e.g. Step3Controller), or nullptr before set-up.
    template <class Page>
    Page* page() const {
        return navigator->page<Page>();
    }

private:
    void checkForDisc();

    const Services services_;
    WindowRegistry registry_;
    // The image viewer and metadata windows, made on first use; they go first.
    ViewerWindows viewerWindows_;
};
