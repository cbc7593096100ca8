#include "WizardFixture.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/wizard/MoreInfo.h"
#include "app/wizard/Step5bController.h"
#include "app/Data.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include <string>
#include <vector>

namespace {

// Page 5b, once the start-up study list has been shown.
class ReasonPage : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        ASSERT_TRUE(waitForStartUpStudyList());
    }

    Step5bController& reasons() { return *page<Step5bController>(); }

    bool warningShown() {
        return reasons().warningMessage->isVisibleTo(&reasons()) && reasons().moreInfoMessage->isVisibleTo(&reasons());
    }

    void loadStudies(std::vector<ResearchStudy> studies) {
        sharedData().replaceResearchStudies(studies,
                                            std::vector<std::vector<std::vector<std::string>>>(studies.size()));
        reasons().loadStudyList();
    }
};

}  // namespace

TEST_F(ReasonPage, WarnsOfSeveralPatientsOnlyForAStudyOrASecondOpinion) {
    scanTheTreeAndShowTheFirstPatient();
    struct Case {
        Qt::CheckState second;
        QRadioButton* Step5bController::*button;
        bool warned;
    };
    const std::vector<Case> cases{
        {Qt::PartiallyChecked, &Step5bController::StudyRB, true},
        {Qt::PartiallyChecked, &Step5bController::SecondOpinionRB, true},
        {Qt::Checked, &Step5bController::ResearchRB, false},
        {Qt::Unchecked, &Step5bController::SecondOpinionRB, false},
        {Qt::Checked, &Step5bController::StudyRB, true},
    };
    for (const auto& c : cases) {
        table().boxAt(1)->setCheckState(c.second);
        (reasons().*c.button)->click();
        EXPECT_EQ(warningShown(), c.warned) << (reasons().*c.button)->objectName().toStdString() << " " << c.second;
    }
}

TEST_F(ReasonPage, ReasonButtonsSetTheReasonAndThePopUpOnlyAUserChoiceSetsTheStudy) {
    Data& data = sharedData();
    auto& page = reasons();
    loadStudies({researchStudy("Knee"), researchStudy("Hip")});
    EXPECT_FALSE(page.studyListPopUp->isEnabled());

    page.StudyRB->click();
    EXPECT_TRUE(page.studyListPopUp->isEnabled() && page.StudyListHeading->isEnabled());
    EXPECT_EQ(data.sendReason, 1);
    EXPECT_EQ(data.selectedRB, "reasonRB0");
    page.studyListPopUp->setCurrentIndex(2);
    EXPECT_EQ(data.researchStudy, 0) << "no user choice yet";
    page.StudySelectAction();
    EXPECT_EQ(data.researchStudy, 1);

    // Already open: a second click changes neither the reason nor the pop-up.
    data.sendReason = 7;
    page.StudyRB->click();
    EXPECT_EQ(data.sendReason, 7);
    EXPECT_EQ(page.studyListPopUp->currentIndex(), 2);

    page.ResearchRB->click();
    EXPECT_EQ(data.sendReason, 3);
    EXPECT_EQ(data.selectedRB, "reasonRB3");
    EXPECT_FALSE(page.studyListPopUp->isEnabled() || page.StudyListHeading->isEnabled());
    EXPECT_EQ(page.studyListPopUp->currentIndex(), 0);
    EXPECT_EQ(data.researchStudy, 1) << "the study picked before stays";
    page.SecondOpinionRB->click();
    EXPECT_EQ(data.sendReason, 2);
    EXPECT_EQ(data.selectedRB, "reasonRB2");
}

TEST_F(ReasonPage, DuplicateStudyNamesKeepOneItemEachMappedByIndex) {
    loadStudies({researchStudy("Knee"), researchStudy("Knee"), researchStudy("Hip")});
    auto& page = reasons();
    ASSERT_EQ(page.studyListPopUp->count(), 4);
    page.StudyRB->click();
    page.studyListPopUp->setCurrentIndex(2);
    page.StudySelectAction();
    EXPECT_EQ(sharedData().researchStudy, 1);
}

TEST_F(ReasonPage, AStudyListArrivingWhileTheStudyReasonIsChosenStaysOpenOnItsPrompt) {
    auto& page = reasons();
    page.StudyRB->click();
    loadStudies({researchStudy("Knee")});
    EXPECT_TRUE(page.studyListPopUp->isEnabled());
    EXPECT_TRUE(page.StudyListHeading->isEnabled());
    EXPECT_EQ(page.studyListPopUp->currentIndex(), 0);
    page.ResearchRB->click();
    loadStudies({researchStudy("Knee"), researchStudy("Hip")});
    EXPECT_FALSE(page.studyListPopUp->isEnabled());
}
