#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class MainWindow;
class OutputOptionsWindowController;
class OutputReportWindowController;
class WizardNavigator;

// The application's one table of pages and windows. It makes each wizard page from its form,
// stacks it in the main window, enters it in the navigator under its name and in Data's page
// field, and enters the windows in Data; everything it entered in Data is cleared when it goes,
// since Data outlives the windows. It owns the pages.
class WindowRegistry {
public:
    WindowRegistry() = default;
    ~WindowRegistry();

    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // Makes the ten pages, all shown, each above the one before.
    void makePages(MainWindow& window, WizardNavigator& navigator);
    void enterWindows(MainWindow& window, OutputOptionsWindowController& options, OutputReportWindowController& report);

private:
    template <class Target, class Field>
    void enter(Field field, Target* target);

    std::vector<std::unique_ptr<QWidget>> pages_;
    std::vector<std::function<void()>> clears_;
};
