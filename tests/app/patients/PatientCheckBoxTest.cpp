#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/wizard/MoreInfo.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/wizard/Step5bController.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "viewer/GraphicsView.h"

#include <QLabel>

#include <mutex>

namespace {

class PatientCheckBoxes : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        scanTheTreeAndShowTheFirstPatient();
    }

    static std::shared_ptr<PatientInfo> patient(std::size_t index) {
        const std::lock_guard lock(sharedData().patientMutex);
        return sharedData().patientInfo.at(index);
    }

    // Per series of the patient: true, false, or absent when its files disagree.
    static std::vector<std::optional<bool>> seriesFiles(std::size_t index) {
        std::vector<std::optional<bool>> states;
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& study : sharedData().patientInfo.at(index)->StudyList) {
            for (const auto& series : study->SeriesList) {
                std::set<bool> values;
                for (const auto& file : series->FileList) {
                    values.insert(file->selectedForAnonymize);
                }
                states.push_back(values.size() == 1 ? std::optional<bool>(*values.begin()) : std::nullopt);
            }
        }
        return states;
    }

    SeriesSelect& seriesBox(std::size_t cell) { return *stripCells().at(cell)->findChild<SeriesSelect*>(); }

    PatientSelectCheckbox& patientBox(int row) { return *table().boxAt(row); }
};

using Files = std::vector<std::optional<bool>>;

}  // namespace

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
    patientBox(1).click();
    EXPECT_EQ(seriesFiles(1), (Files{false, false}));
    EXPECT_TRUE(seriesBox(0).isChecked());
    EXPECT_TRUE(seriesBox(1).isChecked());
    EXPECT_EQ(seriesFiles(0), (Files{true, true}));
}

TEST_F(PatientCheckBoxes, ShowingAPatientAgainShowsOneCaptionAndTheBoxesAsTheyAreNow) {
    seriesBox(1).click();
    table().selectRow(1);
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
    for (auto* cell : stripCells()) {
        EXPECT_EQ(cell->findChildren<QLabel*>("seriesCaption").size(), 1);
        EXPECT_EQ(cell->findChildren<SeriesSelect*>().size(), 1);
    }
    EXPECT_TRUE(seriesBox(0).isChecked());
    EXPECT_FALSE(seriesBox(1).isChecked());
}

TEST_F(PatientCheckBoxes, PatientBoxesShowTheReasonPagesWarningForSeveralPatients) {
    auto& reason = *delegate->page<Step5bController>();
    const auto warningsShown = [&] {
        return std::pair(reason.moreInfoMessage->isVisibleTo(&reason), reason.warningMessage->isVisibleTo(&reason));
    };
    reason.moreInfoMessage->hide();
    reason.warningMessage->hide();
    patientBox(1).click();
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "no reason chosen: left as they are";

    sharedData().selectedRB = "reasonRB2";
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "one patient";
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(true, true)) << "two patients";

    sharedData().selectedRB = "reasonRB1";
    patientBox(1).click();
    patientBox(1).click();
    EXPECT_EQ(warningsShown(), std::pair(false, false)) << "another reason hides them";
}
