/*
 * Drives the wizard the way a user would, with key presses, clicks and a grabbed picture of a
 * cell, and checks what the user would then see. The tests share the WizardTest fixture, which
 * holds the window, the pages and the fake disc drive. Tests about keyboard focus first make the
 * window active, because Qt gives no widget the focus in an inactive one.
 */
#include "WizardFixture.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/shell/MainWindow.h"
#include "app/wizard/Step1Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "viewer/GraphicsView.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using ScanPageUse = WizardTest;

namespace {

// Activation is asynchronous, so events are processed until the window is the active one; false
// means that it did not happen in time.
bool makeActive(QWidget& window) {
    window.activateWindow();
    return processEventsUntil([&] { return QApplication::activeWindow() == &window; });
}

}  // namespace

TEST_F(ScanPageUse, TabLeavesThePatientTableAndSpaceTicksTheCurrentRow) {
    scanTheTreeAndShowTheFirstPatient();
    ASSERT_TRUE(makeActive(*delegate->window));
    table().setFocus();
    table().setCurrentCell(1, 1);
    ASSERT_TRUE(table().hasFocus());

    // The scan leaves the boxes ticked, so the first Space on row 1 unticks it and the second
    // ticks it again, with row 0 untouched.
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(table().boxAt(1)->checkState(), Qt::Unchecked);
    {
        Data& data = sharedData();
        // The block frees the mutex before the next key press, which changes the same record.
        const std::lock_guard lock(data.patientMutex);
        EXPECT_EQ(data.patientInfo[1]->selectionState(), SelectState::noneSelected);
    }
    QTest::keyClick(&table(), Qt::Key_Space);
    EXPECT_EQ(table().boxAt(1)->checkState(), Qt::Checked);
    EXPECT_EQ(table().boxAt(0)->checkState(), Qt::Checked);

    QTest::keyClick(&table(), Qt::Key_Tab);
    EXPECT_FALSE(table().hasFocus());
    EXPECT_NE(QApplication::focusWidget(), nullptr);
}

TEST_F(ScanPageUse, PageOneStartsWithTheFocusOnItsFirstChoice) {
    ASSERT_TRUE(makeActive(*delegate->window));
    auto& first = *page<Step1Controller>();
    // The page is already up at the start, so it is hidden and shown again to make it set its
    // focus anew.
    navigator().hide(WizardPage::Step1);
    navigator().show(WizardPage::Step1);
    EXPECT_TRUE(first.CDDVDButton->hasFocus());
    QTest::keyClick(first.CDDVDButton, Qt::Key_Tab);
    EXPECT_TRUE(first.FileSystemButton->hasFocus());
}

TEST_F(ScanPageUse, TheDiscSearchShowsTheBusyCursorWhileItLooks) {
    page<Step1Controller>()->CDDVDButton->click();
    EXPECT_GT(disc.sleeps, 0);
    // Equal counts would also hold with no sleeps at all, hence the check above that there were
    // some.
    EXPECT_EQ(disc.busySleeps, disc.sleeps);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(navigator().isShown(WizardPage::Step2a));
}

TEST_F(ScanPageUse, CaptionsStayReadableOnACellWhoseImageCannotBeShown) {
    scanTheTreeAndShowTheFirstPatient();
    GraphicsView& cell = *stripCells().at(0);
    cell.imageToDraw = false;
    const QImage image = cell.grab().toImage();
    const auto* caption = cell.findChild<QLabel*>("seriesCaption");
    ASSERT_NE(caption, nullptr);
    // Under the caption, left of the series box: dark ground with light text.
    int dark = 0;
    int light = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 2; x < 70; ++x) {
            const int level = qGray(image.pixel(x, y));
            dark += level < 90 ? 1 : 0;
            light += level > 170 ? 1 : 0;
        }
    }
    // The patch is 24 by 68 pixels, 1632 in all, so more than 816 must be dark; levels from 90 to
    // 170 count as neither.
    EXPECT_GT(dark, 24 * 68 / 2);
    EXPECT_GT(light, 0);
}
