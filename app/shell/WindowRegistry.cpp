/*
 * Builds the wizard's pages from a constant table and publishes them and the windows through the
 * shared Data. A table row pairs a factory with a setter for one Data field. makePages runs both
 * and queues a matching clear, and enterWindows queues its clears the same way. The destructor
 * runs the queue, so sharedData() must still be usable then.
 */
#include "app/shell/WindowRegistry.h"

#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/shell/MainWindow.h"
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
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <array>

namespace {

using Fit = MainWindow::PageFit;

// The table's length is fixed at wizardPageCount: one row too few would still compile, leaving a
// last entry whose null make gets called.
struct PageRow {
    WizardPage name;
    Fit fit;
    std::unique_ptr<QWidget> (*make)(WizardNavigator& navigator);
    // Sets the page's field of Data; nullptr clears it.
    void (*enter)(Data& data, QWidget* page);
};

// The field is a template argument, so the lambdas capture nothing and convert to the plain
// function pointers PageRow holds.
template <class Page, Page* Data::*field>
PageRow row(WizardPage name, Fit fit) {
    // The unchecked downcast relies on enter getting a page from its own row's make; nullptr stays
    // nullptr.
    return {name, fit,
            [](WizardNavigator& navigator) -> std::unique_ptr<QWidget> { return std::make_unique<Page>(navigator); },
            [](Data& data, QWidget* page) { data.*field = static_cast<Page*>(page); }};
}

// In stacking order, bottom first.
const std::array<PageRow, wizardPageCount> pageTable{
    row<Step1Controller, &Data::step1ViewController>(WizardPage::Step1, Fit::fill),
    row<Step2aController, &Data::step2aViewController>(WizardPage::Step2a, Fit::fill),
    row<Step2bController, &Data::step2bViewController>(WizardPage::Step2b, Fit::fill),
    row<Step3Controller, &Data::step3ViewController>(WizardPage::Step3, Fit::fill),
    row<Step4Controller, &Data::step4ViewController>(WizardPage::Step4, Fit::panel),
    row<Step5aController, &Data::step5aViewController>(WizardPage::Step5a, Fit::panel),
    row<Step5bController, &Data::step5bViewController>(WizardPage::Step5b, Fit::panel),
    row<Step5cController, &Data::step5cViewController>(WizardPage::Step5c, Fit::panel),
    row<Step5dController, &Data::step5dViewController>(WizardPage::Step5d, Fit::panel),
    row<Step6Controller, &Data::step6ViewController>(WizardPage::Step6, Fit::panel),
};

}  // namespace

WindowRegistry::~WindowRegistry() {
    // Runs before the members are destroyed, so Data's page fields are null before the pages are
    // deleted.
    for (const auto& clear : clears_) {
        clear();
    }
}

void WindowRegistry::makePages(MainWindow& window, WizardNavigator& navigator) {
    for (const auto& entry : pageTable) {
        auto page = entry.make(navigator);
        // The content view becomes the page's Qt parent while pages_ keeps ownership, so the
        // registry must be destroyed before the window or the page would be deleted twice.
        window.addPage(*page, entry.fit);
        navigator.addPage(entry.name, *page);
        entry.enter(sharedData(), page.get());
        clears_.emplace_back([enter = entry.enter] { enter(sharedData(), nullptr); });
        // Moving the pointer leaves the widget where it is, so the addresses handed out above stay
        // valid.
        pages_.push_back(std::move(page));
    }
}

template <class Target, class Field>
void WindowRegistry::enter(Field field, Target* target) {
    sharedData().*field = target;
    // Captures the member pointer, not the target, so clearing works even if the window has
    // already gone.
    clears_.emplace_back([field] { sharedData().*field = nullptr; });
}

void WindowRegistry::enterWindows(MainWindow& window, OutputOptionsWindowController& options,
                                  OutputReportWindowController& report) {
    enter(&Data::mainWindow, static_cast<QWidget*>(&window));
    enter(&Data::optionsWindow, &options);
    enter(&Data::reportWindow, &report);
}
