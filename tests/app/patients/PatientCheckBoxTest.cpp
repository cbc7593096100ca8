/*
 * Checks that a patient's box in the table, the series boxes on the strip and the
 * selectedForAnonymize flag of the files stay in step, whichever box is toggled and by whatever
 * means. Each test starts from the scanned tree with the first patient on the strip: two table
 * rows, two strip cells and everything switched on. Results are read both from the widgets and
 * from the files in Data, so a box that looks right over wrong flags still fails. The second
 * fixture reaches the same boxes through Qt's accessibility interfaces and expects what a click
 * would do.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/wizard/MoreInfo.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableAccessible.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/wizard/Step5bController.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "viewer/GraphicsView.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <mutex>

namespace {

class PatientCheckBoxes : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        scanTheTreeAndShowTheFirstPatient();
    }

    static std::shared_ptr<PatientInfo> patient(std::size_t index) {
        // The lock covers only the lookup; the returned shared pointer keeps the patient alive
        // after it.
        const std::lock_guard lock(sharedData().patientMutex);
        return sharedData().patientInfo.at(index);
    }

    // Per series of the patient: true, false, or absent when its files disagree.
    static std::vector<std::optional<bool>> seriesFiles(std::size_t index) {
        std::vector<std::optional<bool>> states;
        // Held for the whole walk, so the lists cannot change halfway under a holder of the same
        // mutex. The states of all studies go into one flat list, in study order and then series
        // order.
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : sharedData().patientInfo.at(index)->StudyList) {
            for (const auto& series : study->SeriesList) {
                // Collects the distinct flags of one series. One value means the files agree; two
                // mean they differ, and a series without files leaves the set empty, so both of
                // these give an absent state.
                std::set<bool> values;
                for (const auto& file : series->FileList) {
                    values.insert(file->selectedForAnonymize);
                }
                states.push_back(values.size() == 1 ? std::optional<bool>(*values.begin()) : std::nullopt);
            }
        }
        return states;
    }

    // Looked up anew at each call, so the box is found even after the strip has been drawn again
    // for another patient.
    SeriesSelect& seriesBox(std::size_t cell) { return *stripCells().at(cell)->findChild<SeriesSelect*>(); }

    PatientSelectCheckbox& patientBox(int row) { return *table().boxAt(row); }
};

using Files = std::vector<std::optional<bool>>;

}  // namespace

// Row 0 is the patient on the strip, so one click has to reach three places: the box itself, the
// flags of the files in both series, and the series boxes being shown. The second patient's flags
// are read as well, to show that the change stays within one patient.
TEST_F(PatientCheckBoxes, APatientBoxSetsEveryFileOfThePatient) {
    auto& box = patientBox(0);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    EXPECT_EQ(seriesFiles(0), (Files{false, false}));
    EXPECT_FALSE(seriesBox(0).isChecked()) << "the strip shows this patient's series";
    EXPECT_FALSE(seriesBox(1).isChecked());
    EXPECT_EQ(seriesFiles(1), (Files{true, true})) << "the other patient keeps hers";

    box.click();
    EXPECT_EQ(box.checkState(), Qt::Checked);
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
    EXPECT_TRUE(seriesBox(0).isChecked());

    // A mixed box turns on with one click, and off with the next.
    seriesBox(0).click();
    ASSERT_EQ(box.checkState(), Qt::PartiallyChecked);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Checked);
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
    EXPECT_TRUE(seriesBox(0).isChecked());
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    EXPECT_EQ(seriesFiles(0), (Files{false, false}));
}

TEST_F(PatientCheckBoxes, SeriesBoxesMakeThePatientBoxOnOffOrMixed) {
    auto& box = patientBox(0);
    struct Step {
        std::size_t series;
        Qt::CheckState patient;
        Files files;
    };
    // The steps build on one another from both series on. Switching off 0 and then 1 passes
    // through mixed to off, and switching 0 and then 1 back on passes through mixed to on, so the
    // order of the rows matters.
    const std::vector<Step> steps = {
        {0, Qt::PartiallyChecked, {false, true}},
        {1, Qt::Unchecked, {false, false}},
        {0, Qt::PartiallyChecked, {true, false}},
        {1, Qt::Checked, {true, true}},
    };
    for (const auto& step : steps) {
        seriesBox(step.series).click();
        EXPECT_EQ(box.checkState(), step.patient) << "after series " << step.series;
        EXPECT_EQ(seriesFiles(0), step.files);
    }
}

TEST_F(PatientCheckBoxes, TheBoxOfAnUnselectedPatientLeavesTheStripAlone) {
    // Row 1 is not the selected one, so its click must change its own files while the strip goes
    // on showing patient 0 unchanged.
    patientBox(1).click();
    EXPECT_EQ(seriesFiles(1), (Files{false, false}));
    EXPECT_TRUE(seriesBox(0).isChecked());
    EXPECT_TRUE(seriesBox(1).isChecked());
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
}

TEST_F(PatientCheckBoxes, ShowingAPatientAgainShowsOneCaptionAndTheBoxesAsTheyAreNow) {
    // Switched off before the patient is left, so that on return the box can only be right if it
    // is drawn from the files' flags and not from a default.
    seriesBox(1).click();
    table().selectRow(1);
    // Both patients have two series, so the number of cells cannot tell whose strip is showing;
    // patientIndex does. The wait also lasts until the thumbnail drawing has stopped, so the next
    // selection does not meet a half-drawn strip.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto cells = stripCells();
        return cells.size() == 2 && cells[0]->patientIndex == 1 && !table().thumbDrawRunning();
    }));
    table().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto cells = stripCells();
        return cells.size() == 2 && cells[0]->patientIndex == 0 && !table().thumbDrawRunning();
    }));
    settle();
    // Coming back to a patient must not add a second caption or box to a cell.
    for (auto* cell : stripCells()) {
        EXPECT_EQ(cell->findChildren<QLabel*>("seriesCaption").size(), 1);
        EXPECT_EQ(cell->findChildren<SeriesSelect*>().size(), 1);
    }
    EXPECT_TRUE(seriesBox(0).isChecked());
    EXPECT_FALSE(seriesBox(1).isChecked());
}

TEST_F(PatientCheckBoxes, PatientBoxesShowTheReasonPagesWarningForSeveralPatients) {
    auto& reason = *delegate->page<Step5bController>();
    // isVisibleTo() asks whether a label would show if its page did. The reason page is not on
    // screen in this test, so isVisible() would be false whatever the labels' own state.
    const auto warningsShown = [&] {
        return std::pair(reason.moreInfoMessage->isVisibleTo(&reason), reason.warningMessage->isVisibleTo(&reason));
    };
    reason.moreInfoMessage->hide();
    reason.warningMessage->hide();
    // Two clicks take patient 1 off and on again, so the selection ends as it began while the
    // handler has run twice.
    patientBox(1).click();
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "no reason chosen: left as they are";

    sharedData().selectedRB = "reasonRB2";
    // The first click leaves one patient switched on and the second brings back two; with this
    // reason chosen, only the latter shows the warnings.
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "one patient";
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(true, true)) << "two patients";

    sharedData().selectedRB = "reasonRB1";
    patientBox(1).click();
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "another reason hides them";
}

namespace {

// The table, its cells and the boxes as an assistive tool (a screen reader, an automation tool)
// reaches them: through Qt's accessibility interfaces only.
class AccessiblePatientBoxes : public PatientCheckBoxes {
protected:
    QAccessibleInterface& tableInterface() { return *QAccessible::queryAccessibleInterface(&table()); }

    // Column 0 is the check box column, so this is the cell that stands for the patient's box.
    QAccessibleInterface* boxCell(int row) {
        auto* cells = tableInterface().tableInterface();
        return cells ? cells->cellAt(row, 0) : nullptr;
    }

    static void toggle(QAccessibleInterface& element) {
        // A failed ASSERT leaves this helper only, not the test that called it, so the caller
        // still goes on to its own checks.
        ASSERT_NE(element.actionInterface(), nullptr);
        ASSERT_TRUE(element.actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        element.actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }

    // What the box shows, to the eye and to an assistive tool.
    struct Shown {
        Qt::CheckState box;
        bool checked;
        bool mixed;
        bool operator==(const Shown&) const = default;
    };
    // Reads one row both ways, from the widget and from the accessible cell, so a single
    // comparison shows whether the two agree. A mixed box must report mixed and not checked.
    Shown shown(int row) {
        const QAccessible::State state = boxCell(row)->state();
        EXPECT_TRUE(state.checkable);
        // The flags of QAccessible::State are bit fields, and the braces accept no narrowing,
        // hence the explicit conversions to bool.
        return {patientBox(row).checkState(), bool(state.checked), bool(state.checkStateMixed)};
    }
};

}  // namespace

TEST_F(AccessiblePatientBoxes, TheTableReportsANamedCheckableCellPerPatient) {
    auto& table = tableInterface();
    EXPECT_EQ(table.role(), QAccessible::Table);
    EXPECT_FALSE(table.text(QAccessible::Name).isEmpty());
    auto* cells = table.tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 2);
    EXPECT_FALSE(cells->columnDescription(0).isEmpty()) << "the check box column's header has no title to read";

    const std::vector<std::string> names = {"DOE^JANE", "ROE^RICHARD"};
    for (int row = 0; row < 2; ++row) {
        auto* cell = boxCell(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        // The cell in the check box column carries the patient's name, so a tool that lands on it
        // says whose box it is.
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), names[static_cast<std::size_t>(row)]);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
        const auto headers = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers[0]->text(QAccessible::Name), cells->columnDescription(0));
        EXPECT_EQ(table.child(table.indexOfChild(cell)), cell) << "a cell is found again by its index";
        EXPECT_EQ(cell->parent(), &table);
        EXPECT_EQ(PatientTableAccessible::cellOfBox(patientBox(row)), cell) << "where a box's changes are told";
    }
    // The box widget itself, should a tool reach it, says the same.
    auto* box = QAccessible::queryAccessibleInterface(&patientBox(1));
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name).toStdString(), "ROE^RICHARD");

    // Checked, mixed (one series of two off) and unchecked, as the boxes show them.
    EXPECT_EQ(shown(0), (Shown{Qt::Checked, true, false}));
    // Row 0 loses one series of two and becomes mixed, while row 1 is switched off whole, so the
    // two rows cover the two states not yet seen.
    seriesBox(0).click();
    patientBox(1).click();
    EXPECT_EQ(shown(0), (Shown{Qt::PartiallyChecked, false, true}));
    EXPECT_EQ(shown(1), (Shown{Qt::Unchecked, false, false}));
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked);
}

TEST_F(AccessiblePatientBoxes, CellsAreNumberedAsQtNumbersTableChildren) {
    // The table view names cells in its focus and selection events by Qt's numbering of table
    // children; a plain table of the same shape gives Qt's own.
    QTableWidget plain(table().rowCount(), table().columnCount());
    plain.verticalHeader()->setVisible(false);
    auto* qt = QAccessible::queryAccessibleInterface(&plain);
    auto& ours = tableInterface();
    // The counts are compared first; then each cell must have the same index in both tables. Only
    // the shape matters, so the plain table needs no items.
    ASSERT_EQ(ours.childCount(), qt->childCount());
    for (int row = 0; row < plain.rowCount(); ++row) {
        for (int column = 0; column < plain.columnCount(); ++column) {
            EXPECT_EQ(ours.indexOfChild(ours.tableInterface()->cellAt(row, column)),
                      qt->indexOfChild(qt->tableInterface()->cellAt(row, column)))
                << row << "," << column;
        }
    }
}

TEST_F(AccessiblePatientBoxes, SpaceAndTheToggleActionLeaveWhatAClickLeaves) {
    struct Way {
        const char* name;
        std::function<void()> toggle;
    };
    const std::vector<Way> ways = {
        {"click", [this] { patientBox(0).click(); }},
        {"Space on the row",
         [this] {
             // The current cell is moved to the name column, and NoUpdate leaves the selection
             // alone. The key then goes to the table and not to the box, which tests the table's
             // own handling of Space.
             const QModelIndex nameCell = table().model()->index(0, 1);
             table().selectionModel()->setCurrentIndex(nameCell, QItemSelectionModel::NoUpdate);
             QTest::keyClick(&table(), Qt::Key_Space);
         }},
        {"Toggle on the cell", [this] { toggle(*boxCell(0)); }},
        {"Toggle on the box", [this] { toggle(*QAccessible::queryAccessibleInterface(&patientBox(0))); }},
        // A tool that sets the box's next state without clicking it.
        {"the state set",
         [this] {
             // From mixed this picks Checked, as a click does, because only a fully checked box is
             // sent to Unchecked.
             auto& box = patientBox(0);
             box.setCheckState(box.checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
         }},
    };
    // From each state the box can show, one toggle gives the tri-state cycle's next state, and
    // the files and the strip's series boxes follow i
    struct Case {
        std::function<void()> from;
        Qt::CheckState to;
        Files files;
    };
    // The starting states are on, mixed and off. The first turns off and the other two turn on, so
    // with five ways there are fifteen rounds.
    const std::vector<Case> cases = {
        {[] {}, Qt::Unchecked, {false, false}},
        {[this] { seriesBox(0).click(); }, Qt::Checked, {true, true}},
        {[this] { patientBox(0).click(); }, Qt::Checked, {true, true}},
    };
    for (const auto& way : ways) {
        for (std::size_t start = 0; start < cases.size(); ++start) {
            const auto& each = cases[start];
            // A round can end with the box off, and the next must start from on. One click is
            // enough, since it leads to Checked from unchecked and from mixed alike.
            if (patientBox(0).checkState() != Qt::Checked) {
                patientBox(0).click();
            }
            each.from();
            way.toggle();
            // No toggle here ends in mixed, so one value serves for both series boxes.
            const bool on = each.to == Qt::Checked;
            EXPECT_EQ(patientBox(0).checkState(), each.to) << way.name << " from state " << start;
            EXPECT_EQ(seriesFiles(0), each.files) << way.name << " from state " << start;
            EXPECT_EQ(seriesBox(0).isChecked(), on) << way.name << " from state " << start;
            EXPECT_EQ(seriesBox(1).isChecked(), on) << way.name << " from state " << start;
            EXPECT_EQ(seriesFiles(1), (Files{true, true})) << way.name << ": the other patient keeps hers";
        }
    }
}

TEST_F(AccessiblePatientBoxes, AToggleOnADisabledBoxChangesNothing) {
    // While a run writes the selection the boxes are disabled, and a tool cannot go round tha
    patientBox(0).setEnabled(false);
    EXPECT_TRUE(boxCell(0)->state().disabled);
    // Both routes are tried, the table cell's action and the box's own interface, since each could
    // get past the disabled state by itself.
    boxCell(0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QAccessible::queryAccessibleInterface(&patientBox(0))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(patientBox(0).checkState(), Qt::Checked);
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
    patientBox(0).setEnabled(true);
}

TEST_F(AccessiblePatientBoxes, SeriesBoxesAreNamedByTheirCaptionAndToggleAsAClick) {
    auto& first = *QAccessible::queryAccessibleInterface(&seriesBox(0));
    EXPECT_EQ(first.text(QAccessible::Name).toStdString(), "CT Head axial");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&seriesBox(1))->text(QAccessible::Name).toStdString(),
              "MR T1 sagittal");

    // The patient's box follows quietly: showing the files' state must not act as a click on i
    QSignalSpy patientBoxSignals(&patientBox(0), &QCheckBox::stateChanged);
    // The first toggle makes the patient's box mixed and the second makes it checked again. Its
    // state changes twice, yet the spy must have counted no signal at the end.
    toggle(first);
    EXPECT_FALSE(seriesBox(0).isChecked());
    EXPECT_EQ(seriesFiles(0), (Files{false, true}));
    EXPECT_EQ(patientBox(0).checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(boxCell(0)->state().checkStateMixed);
    toggle(first);
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
    EXPECT_EQ(patientBox(0).checkState(), Qt::Checked);
    EXPECT_EQ(patientBoxSignals.count(), 0);

    // Nor does a patient box's click act again through the series boxes it sets.
    QSignalSpy seriesBoxSignals(&seriesBox(1), &QCheckBox::toggled);
    // The click switches the series box off, so a count of zero shows that the box was set
    // silently and not that nothing happened.
    patientBox(0).click();
    EXPECT_FALSE(seriesBox(1).isChecked());
    EXPECT_EQ(seriesBoxSignals.count(), 0);
}
