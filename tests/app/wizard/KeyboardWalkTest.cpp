#include "WizardFixture.h"

#include "ScanTree.h"

#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "viewer/GraphicsView.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Counts the mouse events that reach any widget, to show that none was needed.
class MouseWatch : public QObject {
public:
    MouseWatch() { QApplication::instance()->installEventFilter(this); }
    ~MouseWatch() override { QApplication::instance()->removeEventFilter(this); }
    MouseWatch(const MouseWatch&) = delete;
    MouseWatch& operator=(const MouseWatch&) = delete;

    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                ++events;
                break;
            default:
                break;
        }
        return false;
    }
};

QWidget* focused() {
    return QApplication::focusWidget();
}

// The user's keys go where the keyboard focus is.
void press(Qt::Key key) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), key);
}

void type(const std::string& text) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClicks(focused(), QString::fromStdString(text));
}

bool activeWindowIs(QWidget* window) {
    return processEventsUntil([window] { return QApplication::activeWindow() == window; });
}

// What the desktop does when a panel closes; the offscreen platform leaves it to the test.
bool reactivate(QWidget* window) {
    window->activateWindow();
    return activeWindowIs(window);
}

// The folder panel open now: it takes the keyboard, is given the folder's path and Return.
void chooseInPanel(const std::filesystem::path& folder) {
    QFileDialog* panel = nullptr;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
            panel = dialog;
        }
    }
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(activeWindowIs(panel));
    ASSERT_TRUE(panel->isAncestorOf(focused()));
    type(folder.string());
    press(Qt::Key_Return);
    ASSERT_FALSE(panel->isVisible());
}

}  // namespace

using KeyboardWalk = WizardTest;

TEST_F(KeyboardWalk, FromTheSourceToTheIdentityPageAndBackByKeysAlone) {
    const MouseWatch mice;
    const TempFolder saveTo;
    Data& data = sharedData();
    QWidget* window = delegate->window.get();
    ASSERT_TRUE(reactivate(window));

    // Page 1 starts on its first choice; Tab and Space pick the folder.
    auto& source = *page<Step1Controller>();
    EXPECT_EQ(focused(), source.CDDVDButton);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), source.FileSystemButton);
    press(Qt::Key_Space);
    EXPECT_TRUE(navigator().isShown(WizardPage::Step2b));
    chooseInPanel(ScanTree::root());
    EXPECT_TRUE(navigator().isShown(WizardPage::Step3));
    ASSERT_EQ(navigator().current(), WizardPage::Step4);
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(reactivate(window));

    // Page 4 over page 3 holds the keyboard; Return presses the focused choice.
    auto& target = *page<Step4Controller>();
    EXPECT_EQ(focused(), target.SendOnlyButton);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), target.SaveOnlyButton);
    press(Qt::Key_Return);
    ASSERT_EQ(navigator().current(), WizardPage::Step5a);
    EXPECT_TRUE(data.save && !data.send);

    auto& destination = *page<Step5aController>();
    EXPECT_EQ(focused(), destination.BrowseButton);
    press(Qt::Key_Space);
    chooseInPanel(saveTo.path());
    EXPECT_EQ(data.destURL, saveTo.path());
    ASSERT_TRUE(reactivate(window));
    EXPECT_EQ(focused(), destination.BrowseButton);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), destination.BackButton);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), destination.ContinueButton);
    press(Qt::Key_Return);
    ASSERT_EQ(navigator().current(), WizardPage::Step5d);

    // Return in a field presses the start button: without a new name it asks first (Cancel).
    auto& identity = *page<Step5dController>();
    EXPECT_EQ(focused(), identity.newPatientName);
    alerts->answerWith(1);
    press(Qt::Key_Return);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().message, "Please confirm");
    EXPECT_EQ(navigator().current(), WizardPage::Step5d);
    EXPECT_FALSE(data.runInProgress);

    // Tab walks the page in reading order; Space ticks the boxes.
    type("ANON");
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.newPatientID);
    type("A1");
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.RepeatField);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.anonBirthDateCB);
    press(Qt::Key_Space);
    EXPECT_EQ(data.wizAnonDOB, true);
    EXPECT_TRUE(identity.keepBirthYearCB->isEnabled());
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.keepBirthYearCB);
    press(Qt::Key_Space);
    EXPECT_EQ(data.wizKeepBY, true);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.outputOptionsButton);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), identity.BackButton);
    EXPECT_EQ(data.wizPatientName, "ANON");
    EXPECT_EQ(data.wizPatientID, "A1");

    // And back to page 1, by Return and Space on the Back buttons.
    press(Qt::Key_Return);
    ASSERT_EQ(navigator().current(), WizardPage::Step5a);
    EXPECT_EQ(focused(), destination.BrowseButton);
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    ASSERT_EQ(navigator().current(), WizardPage::Step4);
    EXPECT_EQ(focused(), target.SendOnlyButton);
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(focused(), target.BackButton);
    press(Qt::Key_Return);
    EXPECT_EQ(navigator().current(), WizardPage::Step1);
    EXPECT_EQ(focused(), source.CDDVDButton);
    EXPECT_EQ(mice.events, 0);
}

TEST_F(KeyboardWalk, EscapeClosesEachSheetAsItsCloseButtonDoes) {
    Data& data = sharedData();
    ASSERT_TRUE(reactivate(delegate->window.get()));
    data.reportWindow->appendToReport(QStringLiteral("header\n"));
    struct Sheet {
        std::string name;
        QDialog* window;
        std::function<void()> open;
    };
    const std::vector<Sheet> sheets{
        {"options", data.optionsWindow, [&data] { data.optionsWindow->beginSheet(data.mainWindow); }},
        {"report", data.reportWindow, [&data] { data.reportWindow->beginSheet(data.mainWindow); }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.open();
        ASSERT_TRUE(activeWindowIs(sheet.window));
        ASSERT_TRUE(sheet.window->isAncestorOf(focused()));
        press(Qt::Key_Escape);
        EXPECT_FALSE(sheet.window->isVisible());
    }
    EXPECT_EQ(data.reportWindow->reportTextView->toPlainText(), QStringLiteral("header\n")) << "closing keeps it";

    // Without the window it belongs to, Close does nothing, and neither does Escape.
    auto& options = *data.optionsWindow;
    options.beginSheet(data.mainWindow);
    ASSERT_TRUE(activeWindowIs(&options));
    options.mWindow = nullptr;
    press(Qt::Key_Escape);
    EXPECT_TRUE(options.isVisible());
    options.mWindow = data.mainWindow;
    options.clickClose();
}

// The patient boxes and the series strip come with the scan, after page 3's buttons were made;
// Tab still reads the page from the top, and past its end comes round to the table.
TEST_F(KeyboardWalk, ScanPageTabsInReadingOrderThroughWhatTheScanAdded) {
    scanTheTreeAndShowTheFirstPatient();
    // As on the folder road: page 1 went, and page 4 is left for the patient list.
    navigator().hide(WizardPage::Step1);
    navigator().hide(WizardPage::Step4);
    auto& scanPage = *page<Step3Controller>();
    scanPage.ContinueButton->setEnabled(true);
    ASSERT_TRUE(reactivate(delegate->window.get()));
    scanPage.patientNameView->setFocus();

    std::vector<QWidget*> walked{focused()};
    for (int i = 0; i < 12 && (walked.size() == 1 || walked.back() != walked.front()); ++i) {
        press(Qt::Key_Tab);
        walked.push_back(focused());
    }
    const auto at = [&walked](const QWidget* widget) {
        return std::find(walked.begin(), walked.end(), widget) - walked.begin();
    };
    const auto strip = stripCells();
    ASSERT_EQ(strip.size(), 2u);
    const auto* firstSeries = strip[0]->findChild<SeriesSelect*>();
    const auto* secondSeries = strip[1]->findChild<SeriesSelect*>();
    EXPECT_LT(at(firstSeries), at(secondSeries));
    EXPECT_LT(at(secondSeries), at(scanPage.BackButton));
    EXPECT_EQ(at(scanPage.ContinueButton), at(scanPage.BackButton) + 1);
    EXPECT_EQ(walked.back(), scanPage.patientNameView) << "round to the top after Continue";
    EXPECT_EQ(at(scanPage.ContinueButton) + 2, static_cast<long>(walked.size()));

    // Shift+Tab walks it back.
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), scanPage.ContinueButton);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), scanPage.BackButton);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), secondSeries);
}
