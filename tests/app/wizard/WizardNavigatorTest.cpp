/*
 * Checks how the navigator finds wizard pages and tracks which of them are shown, then guards the
 * source tree against pages that include each other. The navigator tests work on the window built
 * by the WizardTest fixture and go by page name, controller type or stacking order. The last test
 * needs no window: it reads the sources as text.
 */
#include "WizardFixture.h"

#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QString>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>

using Navigator = WizardTest;

namespace {

namespace fs = std::filesystem;

// Pairs each page with the object name of its form. The array has wizardPageCount places, so a
// page left out leaves a null name at the end, on which the name check below fails.
const std::array<std::pair<WizardPage, const char*>, wizardPageCount> pageForms{{
    {WizardPage::Step1, "Step1"},
    {WizardPage::Step2a, "Step2a"},
    {WizardPage::Step2b, "Step2b"},
    {WizardPage::Step3, "Step3"},
    {WizardPage::Step4, "Step4"},
    {WizardPage::Step5a, "Step5a"},
    {WizardPage::Step5b, "Step5b"},
    {WizardPage::Step5c, "Step5c"},
    {WizardPage::Step5d, "Step5d"},
    {WizardPage::Step6, "Step6"},
}};

}  // namespace

TEST_F(Navigator, FindsEachPageByItsNameAndController) {
    WizardNavigator& navigator = *delegate->navigator;
    EXPECT_EQ(WizardNavigator::shared(), &navigator);
    for (const auto& [name, form] : pageForms) {
        ASSERT_NE(navigator.widget(name), nullptr) << form;
        EXPECT_EQ(navigator.widget(name)->objectName(), QString::fromLatin1(form));
    }
    // These compare pointers: looking up by type and by name must give the same object, and so
    // must the pointer that the shared data keeps for page 3.
    EXPECT_EQ(navigator.page<Step1Controller>(), navigator.widget(WizardPage::Step1));
    EXPECT_EQ(navigator.page<Step5dController>(), navigator.widget(WizardPage::Step5d));
    EXPECT_EQ(navigator.page<Step3Controller>(), sharedData().step3ViewController);
    EXPECT_EQ(navigator.patientTable(), &table());
}

TEST_F(Navigator, ShowsAndHidesPagesByNameAndKnowsThePageOnTop) {
    WizardNavigator& navigator = *delegate->navigator;
    EXPECT_EQ(navigator.current(), WizardPage::Step1);

    navigator.hide(WizardPage::Step1);
    navigator.show(WizardPage::Step3);
    EXPECT_EQ(navigator.current(), WizardPage::Step3);
    EXPECT_TRUE(navigator.widget(WizardPage::Step3)->isVisible());

    // Page 3 is not hidden first, so both are shown and the one shown last counts as current.
    navigator.show(WizardPage::Step4);
    EXPECT_EQ(navigator.current(), WizardPage::Step4) << "a panel lies over page 3";
    EXPECT_TRUE(navigator.isShown(WizardPage::Step3));

    navigator.hide(WizardPage::Step4);
    EXPECT_FALSE(navigator.isShown(WizardPage::Step4));
    EXPECT_EQ(navigator.current(), WizardPage::Step3);

    navigator.hide(WizardPage::Step3);
    // With no page left showing, current() is an empty optional, not the last page.
    EXPECT_EQ(navigator.current(), std::nullopt);
}

// Pages never include each other: only the shell, which builds them, names a page controller
// outside its own source.
TEST(PageIsolation, NoPageControllerHeaderIsIncludedOutsideTheShell) {
    const fs::path appFolder = fs::path(ORVANE_SOURCE_DIR) / "app";
    // The group captures the controller's name without its extension, to compare it with the stem
    // of the including file.
    const std::regex pageInclude(R"(#include\s+"app/wizard/(Step\w+Controller)\.h")");
    int sources = 0;
    for (const auto& entry : fs::recursive_directory_iterator(appFolder)) {
        const auto& path = entry.path();
        // Skips files that lie directly in a folder named shell.
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            path.parent_path().filename() == "shell") {
            continue;
        }
        ++sources;
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            std::smatch match;
            if (std::regex_search(line, match, pageInclude)) {
                // Step3Controller.cpp may include Step3Controller.h, since both give
                // "Step3Controller"; the same include in Step4Controller.cpp fails.
                EXPECT_EQ(match[1].str(), path.stem().string()) << path.string() << ": " << line;
            }
        }
    }
    // Without this, a walk that met hardly any sources would pass with nothing checked.
    EXPECT_GT(sources, 20);
}
