#include "AppTestEnvironment.h"
#include "WizardFixture.h"

#include "app/patients/SeriesSelect.h"
#include "app/shell/MainWindow.h"
#include "app/wizard/WizardNavigator.h"
#include "viewer/GraphicsView.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool activate(QWidget& window) {
    window.activateWindow();
    return processEventsUntil([&window] { return QApplication::activeWindow() == &window; });
}

// Takes its button out of the window on its way out, as the thumbnail strip's document takes
// out the cells it borrows: a focused button taken out moves the focus.
class LendingBox : public QWidget {
public:
    explicit LendingBox(QWidget& parent) : QWidget(&parent) {}
    ~LendingBox() override {
        const std::unique_ptr<QWidget> given(lent);
        given->setParent(nullptr);
    }

    QPushButton* lent = new QPushButton(QStringLiteral("lent"), this);  // owned by this box until it goes
};

// A window with a filling page (a button and a box that lends one) and a panel of two
// buttons over it.
class MainWindowPages : public ::testing::Test {
protected:
    MainWindowPages() {
        auto* layout = new QVBoxLayout(page.get());  // owned by the page
        layout->addWidget(new QPushButton(QStringLiteral("first"), page.get()));
        layout->addWidget(box);
        auto* panelLayout = new QVBoxLayout(panel.get());  // owned by the panel
        panelLayout->addWidget(panelFirst);
        panelLayout->addWidget(panelLast);
        window.addPage(*page, MainWindow::PageFit::fill);
        window.addPage(*panel, MainWindow::PageFit::panel);
        window.show();
    }

    QApplication& application = testApplication();
    MainWindow window;
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    LendingBox* box = new LendingBox(*page);  // owned by the page
    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();
    QPushButton* panelFirst = new QPushButton(QStringLiteral("panel first"), panel.get());  // owned by the panel
    QPushButton* panelLast = new QPushButton(QStringLiteral("panel last"), panel.get());    // owned by the panel
};

TEST_F(MainWindowPages, APageThatGoesWithTheFocusInsideLeavesTheTabCycleToThePanel) {
    ASSERT_TRUE(activate(window));
    box->lent->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box->lent);

    page.reset();

    panelLast->setFocus();
    QTest::keyClick(panelLast, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panelFirst);
}

TEST_F(MainWindowPages, APageMovedToAnotherWindowLeavesTheTabCycle) {
    QWidget elsewhere;
    QWidget* moved = page.release();
    moved->setParent(&elsewhere);  // owned by the other window from now on
    moved->show();
    elsewhere.show();
    ASSERT_TRUE(activate(window));
    panelLast->setFocus();

    QTest::keyClick(panelLast, Qt::Key_Tab);

    EXPECT_EQ(QApplication::focusWidget(), panelFirst);
}

TEST_F(MainWindowPages, PanelsNoLongerKeepAboveTheFloorOfAPageThatWent) {
    auto* watched = page->findChild<QPushButton*>();
    int floorAsked = 0;
    window.keepPanelsAbove(*watched, [&floorAsked] {
        ++floorAsked;
        return 100;
    });
    ASSERT_GT(floorAsked, 0);
    floorAsked = 0;

    page.reset();
    window.resize(window.width() + 40, window.height() + 40);
    QApplication::processEvents();

    EXPECT_EQ(floorAsked, 0);
    EXPECT_EQ(panel->geometry().center(), window.contentView()->rect().center());
}

// The application's own teardown, as the tests' and any later one make it: page 3 goes with
// the focus on a series box of its strip, under page 4.
using WindowTeardown = WizardTest;

TEST_F(WindowTeardown, QuittingWithTheFocusOnTheStripUnderAPanelLeavesNoPageHalfGone) {
    navigator().hide(WizardPage::Step1);
    scanTheTreeAndShowTheFirstPatient();
    navigator().show(WizardPage::Step4);
    ASSERT_TRUE(activate(*delegate->window));
    auto* box = stripCells().front()->findChild<SeriesSelect*>();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);

    relaunch();
}

}  // namespace
