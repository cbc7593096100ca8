/*
 * Drives the output options sheet through its widgets and checks both directions of its link with
 * the shared Data object: a user action writes the field, and opening the sheet loads the fields
 * into the widgets. The sheet and the tests meet only in sharedData(), so the fixture resets that
 * object before and after each test. Each test opens the sheet first, acts on boxes or radios,
 * then reads the fields and the enabled and checked states. Two groups depend on a governing box:
 * the modality boxes and the timepoint radios.
 */
#include "AppTestEnvironment.h"

#include "app/sheets/OutputOptionsWindowController.h"
#include "app/Data.h"

#include <QAccessible>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Puts every option back to its start value around each test: Data lives for
// the whole process.
void resetOptions() {
    // Each field a test here changes has to be listed, or its value would leak into the next test.
    // In this state the modality filter is off (exportAll is true) and removeNonStandard is the
    // one removal option that is on.
    auto& data = sharedData();
    data.anonImageDates = false;
    data.randomizePatients = false;
    data.setTimepoints = false;
    data.timepointRB = "timepointRB0";
    data.exportAll = true;
    data.exportXRay = false;
    data.exportMRI = false;
    data.exportCT = false;
    data.preserveFolders = false;
    data.removePhysician = false;
    data.removeNonStandard = true;
    data.removePatientDemog = false;
}

class OutputOptionsSheet : public ::testing::Test {
protected:
    // GoogleTest calls this after the members are built, so the sheet exists before the options
    // are reset. The tests rely on open() to bring the reset values into the widgets.
    void SetUp() override {
        testApplication();
        resetOptions();
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override { resetOptions(); }

    void open() { sheet.beginSheet(&window); }
    void close() { sheet.clickClose(); }
    // Looks up by object name through all descendants; gives null when no check box has that name.
    QCheckBox* box(const char* name) { return sheet.findChild<QCheckBox*>(name); }

    // Declared first because members are built in order, and no QWidget may be constructed before
    // the QApplication exists.
    QApplication& application = testApplication();
    QWidget window;
    // Declared after window so that it is destroyed first. Once opened it is a child of window,
    // and a parent destroyed earlier would delete this member, which is not on the heap.
    OutputOptionsWindowController sheet;
};

TEST_F(OutputOptionsSheet, OpensWindowModalOverTheMainWindowAndCloses) {
    open();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.parentWidget(), &window);
    EXPECT_EQ(sheet.mWindow, &window);
    close();
    EXPECT_FALSE(sheet.isVisible());
}

// A click, Space on the focused box and a screen reader's Toggle action all write the field.
TEST_F(OutputOptionsSheet, EachBoxWritesItsDataFieldWhenClickedSpacedOrToggled) {
    struct Case {
        const char* box;
        // A pointer to member lets one loop read whichever bool belongs to the box.
        bool Data::*field;
    };
    const std::vector<Case> cases{
        {"anonImageDates", &Data::anonImageDates},
        {"randomizePats", &Data::randomizePatients},
        {"setTimepoints", &Data::setTimepoints},
        {"preserveFoldersCB", &Data::preserveFolders},
        {"removePhysicianCB", &Data::removePhysician},
        {"removeNonStandardCB", &Data::removeNonStandard},
        {"removePatientDemogCB", &Data::removePatientDemog},
    };
    const std::vector<std::pair<std::string, std::function<void(QCheckBox&)>>> ways{
        {"click", [](QCheckBox& control) { control.click(); }},
        {"Space", [](QCheckBox& control) { QTest::keyClick(&control, Qt::Key_Space); }},
        {"Toggle",
         [](QCheckBox& control) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
             // A failed ASSERT leaves only this lambda, not the test; the field checks after the
             // call then fail too.
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    open();
    for (const auto& [way, act] : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(way + " " + c.box);
            auto* control = box(c.box);
            ASSERT_NE(control, nullptr);
            // Read rather than assumed, since the start values differ: removeNonStandard goes
            // true, false, true, the others false, true, false. The second action restores the
            // field, so the next way starts from the same state.
            const bool before = sharedData().*c.field;
            act(*control);
            EXPECT_EQ(sharedData().*c.field, !before);
            EXPECT_EQ(control->isChecked(), !before);
            act(*control);
            EXPECT_EQ(sharedData().*c.field, before);
        }
    }
}

TEST_F(OutputOptionsSheet, ModalityBoxesCountOnlyWhileTheFilterIsOn) {
    open();
    EXPECT_FALSE(sheet.MRI->isEnabled());
    // The box is the inverse of exportAll: checking it sets exportAll to false and enables the
    // modality boxes.
    sheet.modalitiesCB->click();
    EXPECT_FALSE(sharedData().exportAll);
    ASSERT_TRUE(sheet.MRI->isEnabled());
    sheet.MRI->click();
    sheet.CT->click();
    EXPECT_TRUE(sharedData().exportMRI);
    EXPECT_TRUE(sharedData().exportCT);
    EXPECT_FALSE(sharedData().exportXRay);

    // Switching the filter off also clears the chosen modalities, so MRI and CT are not remembered
    // for the next time it is switched on.
    sheet.modalitiesCB->click();
    EXPECT_TRUE(sharedData().exportAll);
    EXPECT_FALSE(sharedData().exportMRI);
    EXPECT_FALSE(sharedData().exportCT);
    EXPECT_FALSE(sheet.MRI->isChecked());
    EXPECT_FALSE(sheet.MRI->isEnabled());
}

TEST_F(OutputOptionsSheet, TimepointRadiosFollowTheBoxAndStoreTheirIdentifier) {
    open();
    EXPECT_FALSE(sheet.studyDateRB->isEnabled());
    sheet.setTimepoints->click();
    ASSERT_TRUE(sheet.studyDateRB->isEnabled());
    sheet.studyDateRB->click();
    EXPECT_EQ(sharedData().timepointRB, "timepointRB1");
    sheet.studyUIDRB->click();
    EXPECT_EQ(sharedData().timepointRB, "timepointRB0");
    // A screen reader's Toggle picks a radio as a click does.
    QAccessible::queryAccessibleInterface(sheet.studyDateRB)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(sharedData().timepointRB, "timepointRB1");

    // Unlike the modality flags, the stored radio identifier survives when its governing box is
    // switched off.
    sheet.setTimepoints->click();
    EXPECT_FALSE(sharedData().setTimepoints);
    EXPECT_FALSE(sheet.studyUIDRB->isEnabled());
    EXPECT_FALSE(sheet.studyDateRB->isEnabled());
    EXPECT_EQ(sharedData().timepointRB, "timepointRB1");
}

// What the sheet shows is what the run will do: the Data fields, also when
// something else (a reset) changed them while the sheet was closed.
TEST_F(OutputOptionsSheet, EveryOpeningShowsTheDataValues) {
    // Leaves the widgets in a state that differs from the start values, so a second opening that
    // did not reload them would show the old clicks.
    open();
    sheet.anonImageDates->click();
    sheet.modalitiesCB->click();
    sheet.XRay->click();
    sheet.setTimepoints->click();
    sheet.studyDateRB->click();
    close();

    resetOptions();
    auto& data = sharedData();
    data.removePhysician = true;
    data.removeNonStandard = false;
    data.preserveFolders = true;
    open();
    EXPECT_FALSE(sheet.anonImageDates->isChecked());
    EXPECT_FALSE(sheet.modalitiesCB->isChecked());
    EXPECT_FALSE(sheet.XRay->isChecked());
    EXPECT_FALSE(sheet.XRay->isEnabled());
    EXPECT_FALSE(sheet.setTimepoints->isChecked());
    EXPECT_FALSE(sheet.studyDateRB->isEnabled());
    EXPECT_TRUE(sheet.studyUIDRB->isChecked());
    EXPECT_TRUE(sheet.removePhysicianCB->isChecked());
    EXPECT_FALSE(sheet.removeNonStandardCB->isChecked());
    EXPECT_TRUE(sheet.preserveFoldersCB->isChecked());
    close();

    // Changed while the sheet is closed, now towards checked. exportAll false must show as a
    // checked modalitiesCB, and MRI must be enabled though exportMRI is false, because enabling
    // follows the filter and not the box's own flag.
    data.exportAll = false;
    data.exportCT = true;
    data.setTimepoints = true;
    data.timepointRB = "timepointRB1";
    data.removePatientDemog = true;
    open();
    EXPECT_TRUE(sheet.modalitiesCB->isChecked());
    EXPECT_TRUE(sheet.CT->isChecked());
    EXPECT_TRUE(sheet.MRI->isEnabled());
    EXPECT_TRUE(sheet.setTimepoints->isChecked());
    EXPECT_TRUE(sheet.studyDateRB->isChecked());
    EXPECT_TRUE(sheet.studyDateRB->isEnabled());
    EXPECT_TRUE(box("removePatientDemogCB")->isChecked());
}

}  // namespace
