/*
 * Runs the wizard's panel pages over page 3 against a scanned test tree: which pages an action
 * leaves shown, which alert it raises and what it writes to the shared data. The fixture brings
 * the wizard to page 3 with the tree scanned, and each test then puts one panel on top and clicks
 * the real buttons. The main test is a table whose rows share one window and one data object, so a
 * row sets the values its result depends on. The other tests cover emptying the list, the panels'
 * geometry at two window sizes and the naming of chosen folders.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/shell/MainWindow.h"
#include "app/wizard/FolderChooser.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The page 3 under the panels, with the folder road's scan done and page 4 over it.
class PanelRoad : public WizardTest {
protected:
    // An ASSERT that fails here ends the set-up at once, and GoogleTest then skips the test's
    // body, so no test runs on a half-prepared wizard.
    void SetUp() override {
        WizardTest::SetUp();
        ASSERT_TRUE(waitForStartUpStudyList());
        // The folder road, as page 1's folder button starts it.
        navigator().hide(WizardPage::Step1);
        scanTheTreeAndShowTheFirstPatient();
    }

    // Only this panel is shown, over page 3.
    void onlyPanel(WizardPage panel) {
        // Page 3 is not in the list, so it keeps the state it had. That lets a test see whether an
        // action wrongly took page 3 away, since nothing here brings it back.
        for (auto name : {WizardPage::Step4, WizardPage::Step5a, WizardPage::Step5b, WizardPage::Step5c,
                          WizardPage::Step5d, WizardPage::Step6}) {
            navigator().hide(name);
        }
        navigator().show(panel);
    }

    // Walks the page numbers upward, so the result is in enum order whatever order the pages were
    // shown in. Expected lists must be written in that order too, as {Step3, Step5b}, because
    // vectors compare element by element. The cast needs the enum to run from 0 without gaps up to
    // wizardPageCount.
    std::vector<WizardPage> shownPages() {
        std::vector<WizardPage> shown;
        for (std::size_t i = 0; i < wizardPageCount; ++i) {
            if (navigator().isShown(static_cast<WizardPage>(i))) {
                shown.push_back(static_cast<WizardPage>(i));
            }
        }
        return shown;
    }
};

// One table row, filled by position, so the order of the fields matters. Both functions run while
// the panel is already shown: prepare sets the data, act does the click under test. An empty alert
// means that no alert may appear.
struct Step {
    const char* name;
    WizardPage from;
    std::function<void()> prepare;
    std::function<void()> act;
    std::vector<WizardPage> shown;
    std::optional<std::string> alert;
};

}  // namespace

// Each row starts from its own panel, and its result is the whole set of shown pages, so a page
// left open by mistake fails as surely as a missing one.
TEST_F(PanelRoad, EveryActionAndBackLeadsToItsPage) {
    using P = WizardPage;
    Data& data = sharedData();
    // Builds a prepare step. The inner lambda copies send and save because it runs long after this
    // call's parameters are gone; data may be held by reference because the shared object outlives
    // the table.
    const auto target = [&data](bool send, bool save) {
        return [&data, send, save] {
            data.send = send;
            data.save = save;
        };
    };
    // Gives page 5a a folder so that Continue gets past its alert. Only send then decides the way:
    // true leads to the reason page 5b, false straight to 5d.
    const auto withDestination = [&data](bool send) {
        return [&data, send] {
            data.send = send;
            data.save = true;
            data.destURL = "/tmp";
        };
    };
    // Takes a pointer to member so that a row can name its radio button; the page itself is looked
    // up only when the row runs. The click goes through the real button, so the page sets the
    // reason itself.
    const auto reason = [this](QRadioButton* Step5bController::*button) {
        return [this, button] {
            sharedData().send = true;
            (page<Step5bController>()->*button)->click();
        };
    };
    // The rows run from top to bottom on the same data, and what one sets is still there for the
    // next. A new row whose result depends on send, save, the folder or the reason should
    // therefore set it in prepare.
    const std::vector<Step> steps{
        {"send only",
         P::Step4,
         [] {},
         [this] { page<Step4Controller>()->SendOnlyButton->click(); },
         {P::Step3, P::Step5b},
         std::nullopt},
        {"save only",
         P::Step4,
         [] {},
         [this] { page<Step4Controller>()->SaveOnlyButton->click(); },
         {P::Step3, P::Step5a},
         std::nullopt},
        {"send and save",
         P::Step4,
         [] {},
         [this] { page<Step4Controller>()->SendAndSaveButton->click(); },
         {P::Step3, P::Step5a},
         std::nullopt},
        {"5a without a folder",
         P::Step5a,
         [&data] { data.destURL.reset(); },
         [this] { page<Step5aController>()->ContinueButton->click(); },
         {P::Step3, P::Step5a},
         "Please select a folder to save images."},
        {"5a, send and save",
         P::Step5a,
         withDestination(true),
         [this] { page<Step5aController>()->ContinueButton->click(); },
         {P::Step3, P::Step5b},
         std::nullopt},
        {"5a, save only",
         P::Step5a,
         withDestination(false),
         [this] { page<Step5aController>()->ContinueButton->click(); },
         {P::Step3, P::Step5d},
         std::nullopt},
        {"5a back",
         P::Step5a,
         [] {},
         [this] { page<Step5aController>()->BackButton->click(); },
         {P::Step3, P::Step4},
         std::nullopt},
        {"5b without a reason",
         P::Step5b,
         [&data] { data.selectedRB.reset(); },
         [this] { page<Step5bController>()->ContinueButton->click(); },
         {P::Step3, P::Step5b},
         "Please select a reason."},
        {"5b, research study without a study",
         P::Step5b,
         reason(&Step5bController::StudyRB),
         [this] { page<Step5bController>()->ContinueButton->click(); },
         {P::Step3, P::Step5b},
         "Please select a study from the list."},
        {"5b, second opinion",
         P::Step5b,
         reason(&Step5bController::SecondOpinionRB),
         [this] { page<Step5bController>()->ContinueButton->click(); },
         {P::Step3, P::Step5c},
         std::nullopt},
        {"5b, research",
         P::Step5b,
         reason(&Step5bController::ResearchRB),
         [this] { page<Step5bController>()->ContinueButton->click(); },
         {P::Step3, P::Step5c},
         std::nullopt},
        {"5b back after send and save",
         P::Step5b,
         target(true, true),
         [this] { page<Step5bController>()->BackButton->click(); },
         {P::Step3, P::Step5a},
         std::nullopt},
        {"5b back after send only",
         P::Step5b,
         target(true, false),
         [this] { page<Step5bController>()->BackButton->click(); },
         {P::Step3, P::Step4},
         std::nullopt},
        {"5c back",
         P::Step5c,
         [] {},
         [this] { page<Step5cController>()->BackButton->click(); },
         {P::Step3, P::Step5b},
         std::nullopt},
        {"5d back when uploading",
         P::Step5d,
         target(true, true),
         [this] { page<Step5dController>()->BackButton->click(); },
         {P::Step3, P::Step5c},
         std::nullopt},
        {"5d back when saving only",
         P::Step5d,
         target(false, true),
         [this] { page<Step5dController>()->BackButton->click(); },
         {P::Step3, P::Step5a},
         std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Installed anew for every row, so the messages compared below are this row's own.
        // Otherwise the alert of "5a without a folder" would still count against the row after it.
        alerts = AnsweringAlertPresenter::install();
        onlyPanel(step.from);
        step.prepare();
        step.act();
        EXPECT_EQ(shownPages(), step.shown);
        std::vector<std::string> messages;
        for (const auto& alert : alerts->shown()) {
            messages.push_back(alert.message);
            EXPECT_EQ(alert.style, AlertStyle::critical);
        }
        // Rows without an alert are compared with an empty list, so an unexpected message fails
        // them as well.
        EXPECT_EQ(messages, step.alert ? std::vector<std::string>{*step.alert} : std::vector<std::string>{});
    }
}

// Each button has to write both flags, not just switch its own on. After "send only" the flags are
// true and false; "save only" must then turn send off again, or the second pass fails.
TEST_F(PanelRoad, TargetChoicesSetSendAndSave) {
    Data& data = sharedData();
    auto& targets = *page<Step4Controller>();
    for (const auto& [button, send, save] :
         std::vector<std::tuple<QPushButton*, bool, bool>>{{targets.SendOnlyButton, true, false},
                                                           {targets.SaveOnlyButton, false, true},
                                                           {targets.SendAndSaveButton, true, true}}) {
        // Needed on every pass, because the click before it has led away from page 4.
        onlyPanel(WizardPage::Step4);
        button->click();
        EXPECT_EQ(data.send, send);
        EXPECT_EQ(data.save, save);
    }
    // The last click has already hidden page 4, so plain isVisible() would be false for any of its
    // buttons. isVisibleTo() asks whether the button would show if its page did.
    EXPECT_FALSE(targets.AdvancedButton->isVisibleTo(&targets)) << "advanced mode has no page to show";
}

TEST_F(PanelRoad, BackOnPage4EmptiesTheListAndTheStripAndShowsPage1) {
    Data& data = sharedData();
    // Copied before the click, to show below that Back empties the patients but keeps the chosen
    // source.
    const auto source = data.fileURL;
    onlyPanel(WizardPage::Step4);
    page<Step4Controller>()->BackButton->click();
    settle();
    // Page 1 must be the only page left, so Back has to take page 3 away along with the panel.
    EXPECT_EQ(shownPages(), std::vector<WizardPage>{WizardPage::Step1});
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(stripCells().empty());
    EXPECT_FALSE(data.thumbsDisplayed);
    EXPECT_EQ(data.fileURL, source);
    // The patient list is read under its mutex. The lock comes last, after the clicks and the
    // settling, so no wizard code runs on this thread while it is held.
    const std::lock_guard lock(data.patientMutex);
    EXPECT_TRUE(data.patientInfo.empty());
}

TEST_F(PanelRoad, PanelsLeaveTheStripAndItsBoxesInViewAtTheUsualWindowSizes) {
    auto* content = delegate->window->contentView();
    for (const QSize size : {QSize(900, 640), QSize(1024, 768)}) {
        delegate->window->resize(size);
        for (const auto panel : {WizardPage::Step4, WizardPage::Step5a, WizardPage::Step5b, WizardPage::Step5c,
                                 WizardPage::Step5d, WizardPage::Step6}) {
            onlyPanel(panel);
            // Lets the pending resize and layout events run first; the rectangles below would
            // otherwise be those of the previous size.
            QApplication::processEvents();
            auto* widget = navigator().widget(panel);
            // The strip's rectangle is mapped into the content view's coordinates. A widget's
            // geometry() is relative to its parent, so the two can be compared only while the
            // panels sit directly in the content view.
            const QRect strip(sharedData().thumbScrollView->mapTo(content, QPoint(0, 0)),
                              sharedData().thumbScrollView->size());
            EXPECT_TRUE(navigator().isShown(WizardPage::Step3));
            EXPECT_FALSE(widget->geometry().intersects(strip))
                << widget->objectName().toStdString() << " at " << size.width() << "x" << size.height();
            // A panel could also clear the strip by sliding out at the top or by being squeezed.
            // These two checks rule that out.
            EXPECT_GE(widget->geometry().top(), 0);
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
        }
    }
}

TEST_F(PanelRoad, BackFromPage3TakesThePanelOverItAlong) {
    onlyPanel(WizardPage::Step4);
    page<Step3Controller>()->BackButton->click();
    // Page 2b alone: the panel must not stay behind over a page it does not belong to.
    EXPECT_EQ(shownPages(), std::vector<WizardPage>{WizardPage::Step2b});
}

TEST_F(PanelRoad, TheDestinationPanelMayMakeAFolderAndCancelKeepsThePreviousOne) {
    auto& destination = *page<Step5aController>();
    onlyPanel(WizardPage::Step5a);
    // The trailing slash makes the path's last component empty, yet the label must read "out". The
    // stored path keeps its slash, and the comparison notices, since std::filesystem treats the
    // two spellings as different paths.
    destination.destinationFolderChosen(std::filesystem::path("/tmp/cases/out/"));
    EXPECT_EQ(destination.DestFolder->text().toStdString(), "out");
    EXPECT_EQ(sharedData().destURL, std::filesystem::path("/tmp/cases/out/"));

    // The click has to return while the dialog is still open; a dialog run in a blocking loop
    // would keep the search below from being reached.
    destination.BrowseButton->click();
    QFileDialog* panel = nullptr;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
            panel = dialog;
        }
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly)) << "folder creation allowed";
    // Closes the dialog as Cancel does. Label and stored path must then still be those of the
    // earlier choice.
    QMetaObject::invokeMethod(panel, "reject");
    QApplication::processEvents();
    EXPECT_EQ(destination.DestFolder->text().toStdString(), "out");
    EXPECT_EQ(sharedData().destURL, std::filesystem::path("/tmp/cases/out/"));
}

// Mended: the root's last component is empty, and "/" showed as if no folder were chosen.
TEST_F(PanelRoad, TheRootFolderIsShownAsItselfOnTheFolderPages) {
    auto& destination = *page<Step5aController>();
    onlyPanel(WizardPage::Step5a);
    // The root is the case where dropping a trailing slash leaves no name at all, so the label has
    // to fall back to "/".
    destination.destinationFolderChosen(std::filesystem::path("/"));
    EXPECT_EQ(destination.DestFolder->text().toStdString(), "/");
    EXPECT_EQ(sharedData().destURL, std::filesystem::path("/"));

    // Page 2b names its folder in the same way.
    const std::vector<std::pair<std::string, std::string>> names{
        {"/", "/"}, {"/tmp/cases/out", "out"}, {"/tmp/cases/out/", "out"}};
    for (const auto& [folder, name] : names) {
        EXPECT_EQ(FolderChooser::folderName(folder), name) << folder;
    }
}
