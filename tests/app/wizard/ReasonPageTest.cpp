/*
 * Tests the page that asks for the reason of sending: its warning about several ticked patients,
 * its study pop-up and the explanation behind the "More info" link. The warning depends on two
 * things together, the chosen reason and the number of ticked patients, so the tests change each
 * of them by clicks, box states and whole trips back to page 1. Study lists are put into the
 * shared data and then loaded into the pop-up, whose first item is a prompt and not a study. The
 * last tests move the real pointer and keyboard focus, so they need the page on screen with its
 * warning showing.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/shell/MainWindow.h"
#include "app/wizard/MoreInfo.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <utility>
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

    // True only when both the text and its link show, so false does not prove that both are
    // hidden. isVisibleTo() leaves the page's own visibility out, so this also works while page 5b
    // is not on screen.
    bool warningShown() {
        return reasons().warningMessage->isVisibleTo(&reasons()) && reasons().moreInfoMessage->isVisibleTo(&reasons());
    }

    // Page 5b alone over page 3, with two patients ticked and the study reason: the warning
    // and its link show.
    void showTheWarning() {
        // The scan comes first because the rows, and with them the boxes ticked below, exist only
        // after it.
        scanTheTreeAndShowTheFirstPatient();
        table().boxAt(0)->setCheckState(Qt::Checked);
        table().boxAt(1)->setCheckState(Qt::Checked);
        navigator().hide(WizardPage::Step4);
        navigator().show(WizardPage::Step5b);
        reasons().StudyRB->click();
        QApplication::processEvents();
        // A failing ASSERT leaves only this helper; the calling test goes on, and its later checks
        // may then fail as a consequence.
        ASSERT_TRUE(warningShown());
    }

    // Puts the list into the shared data and then has the page load it. The second argument must
    // have one entry per study, and here each entry is empty.
    void loadStudies(std::vector<ResearchStudy> studies) {
        sharedData().replaceResearchStudies(studies,
                                            std::vector<std::vector<std::vector<std::string>>>(studies.size()));
        reasons().loadStudyList();
    }
};

}  // namespace

// A partly checked box counts as a ticked patient here. The first patient's box stays as the scan
// left it, so the second box alone decides between one patient and several.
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
        // The box changes before the click, while the previous case's reason is still chosen, so
        // what is checked is the state after both changes.
        table().boxAt(1)->setCheckState(c.second);
        (reasons().*c.button)->click();
        EXPECT_EQ(warningShown(), c.warned) << (reasons().*c.button)->objectName().toStdString() << " " << c.second;
    }
}

// Mended: the warning was decided only on a reason click or a patient box click. After Another
// (or Back on page 4) the reason stays chosen and the new source's rows come ticked, so page 5b
// showed the warning of the source before: none for five patients sent as one.
TEST_F(ReasonPage, TheWarningFollowsThePatientsTickedOnEveryRoadBackToThePage) {
    // Three ways back to page 1. Another and Back keep the chosen reason, Reset clears it, and
    // that decides below whether the reason has to be clicked again.
    enum class Road { another, back, reset };
    const std::pair<Road, const char*> roads[] = {
        {Road::another, "Another"}, {Road::back, "Back"}, {Road::reset, "Reset"}};
    using ReasonButton = QRadioButton* Step5bController::*;
    const std::pair<ReasonButton, const char*> reasonButtons[] = {
        {&Step5bController::StudyRB, "research study"},
        {&Step5bController::SecondOpinionRB, "second opinion"},
        {&Step5bController::ResearchRB, "research"}};
    // The source scanned from page 1 (two patients or one), uploaded only: page 5b.
    const auto scanAndAskWhy = [&](bool severalPatients) {
        navigator().hide(WizardPage::Step1);
        chooseFolder(severalPatients ? ScanTree::root() : ScanTree::otherRoot());
        // Inside a lambda a failing ASSERT returns from the lambda only, and the loop carries on
        // with the next step.
        ASSERT_TRUE(waitForScan());
        settle();
        ASSERT_EQ(table().rowCount(), severalPatients ? 2 : 1);
        // Sending without saving skips the folder page, so this one click leads from page 4 to
        // page 5b.
        page<Step4Controller>()->SendOnlyButton->click();
        ASSERT_TRUE(reasons().isVisible());
    };
    for (const auto& [button, reasonName] : reasonButtons) {
        // Plain research never warns, however many patients are ticked; the other two reasons do.
        const bool warns = button != &Step5bController::ResearchRB;
        for (const auto& [road, roadName] : roads) {
            // Both directions are needed. Going from one patient to two catches a warning that
            // fails to appear, going from two to one catches a stale one that stays: 3 reasons, 3
            // roads and 2 directions give 18 passes.
            for (const bool several : {true, false}) {
                SCOPED_TRACE(std::string(reasonName) + ", " + roadName + ", " + (several ? "two" : "one") + " ticked");
                // First the other number of patients, with the reason chosen.
                scanAndAskWhy(!several);
                (reasons().*button)->click();
                EXPECT_EQ(warningShown(), warns && !several);
                switch (road) {
                    case Road::another:
                    case Road::reset:
                        // Page 6 is put up by hand, so its actions can be tested without going
                        // through the pages between.
                        navigator().hide(WizardPage::Step5b);
                        navigator().show(WizardPage::Step6);
                        if (road == Road::another) {
                            page<Step6Controller>()->AnotherAction();
                        } else {
                            page<Step6Controller>()->ResetAction();
                        }
                        break;
                    case Road::back:
                        // Two steps back: with sending only, 5b returns to page 4, and page 4's
                        // Back empties the list and shows page 1.
                        reasons().BackClick();
                        page<Step4Controller>()->BackClick();
                        break;
                }
                scanAndAskWhy(several);
                // After Another or Back there is deliberately no click, since the warning must be
                // right from the kept reason and the new ticks alone.
                if (road == Road::reset) {
                    EXPECT_FALSE(warningShown()) << "no reason chosen yet";
                    (reasons().*button)->click();
                }
                EXPECT_EQ(warningShown(), warns && several);
                // Ends every pass with a reset, so that the next one does not begin with this
                // pass's reason still chosen.
                navigator().hide(WizardPage::Step5b);
                navigator().show(WizardPage::Step6);
                page<Step6Controller>()->ResetAction();
            }
        }
    }
}

// The numbers and the button names do not run in parallel: the study reason is 1 with "reasonRB0",
// second opinion 2 with "reasonRB2", research 3 with "reasonRB3".
TEST_F(ReasonPage, ReasonButtonsSetTheReasonAndThePopUpOnlyAUserChoiceSetsTheStudy) {
    Data& data = sharedData();
    auto& page = reasons();
    loadStudies({researchStudy("Knee"), researchStudy("Hip")});
    EXPECT_FALSE(page.studyListPopUp->isEnabled());

    page.StudyRB->click();
    EXPECT_TRUE(page.studyListPopUp->isEnabled() && page.StudyListHeading->isEnabled());
    EXPECT_EQ(data.sendReason, 1);
    EXPECT_EQ(data.selectedRB, "reasonRB0");
    // Item 0 is the prompt, so item 2 is the second study, "Hip", with index 1. Moving the pop-up
    // from code must not store anything; only the user's action, called next, does.
    page.studyListPopUp->setCurrentIndex(2);
    EXPECT_EQ(data.researchStudy, 0) << "no user choice yet";
    page.StudySelectAction();
    EXPECT_EQ(data.researchStudy, 1);

    // Already open: a second click changes neither the reason nor the pop-up.
    data.sendReason = 7;
    page.StudyRB->click();
    EXPECT_EQ(data.sendReason, 7);
    EXPECT_EQ(page.studyListPopUp->currentIndex(), 2);

    // Leaving the study reason closes the pop-up and puts it back on its prompt, but the stored
    // study index is kept.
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
    // Three studies and the prompt make four items. Item 2 is the second "Knee" and must give
    // index 1; a lookup by name would find the first one and give 0.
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
    // The list is loaded after the reason was chosen, so loading has to keep the pop-up enabled by
    // itself, without another click.
    loadStudies({researchStudy("Knee")});
    EXPECT_TRUE(page.studyListPopUp->isEnabled());
    EXPECT_TRUE(page.StudyListHeading->isEnabled());
    EXPECT_EQ(page.studyListPopUp->currentIndex(), 0);
    page.ResearchRB->click();
    // The opposite case: with another reason chosen, a new list must not open the pop-up.
    loadStudies({researchStudy("Knee"), researchStudy("Hip")});
    EXPECT_FALSE(page.studyListPopUp->isEnabled());
}

namespace {

// The pointer moves there, as the user's mouse does.
void pointAt(QWidget& widget, QPoint at) {
    // The events are run at once, so that enter and leave have taken effect before the caller
    // checks what is visible.
    QTest::mouseMove(&widget, at);
    QApplication::processEvents();
}

}  // namespace

// Mended: the explanation grew the panel upward, the link moved from under the pointer and the
// explanation went again, at every small move.
TEST_F(ReasonPage, MoreInfoStaysWhileThePointerIsOnTheLinkOrItsExplanationAndMovesNothing) {
    showTheWarning();
    auto& link = *reasons().moreInfoMessage;
    auto& explanation = *reasons().moreInfoTextMessage;
    // Position and panel size are noted before the explanation first shows, and every later step
    // is compared with them, so a shift of even one pixel fails.
    const QPoint linkAt = link.mapToGlobal(QPoint(0, 0));
    const QRect panel = reasons().geometry();
    EXPECT_FALSE(explanation.isVisible());

    struct Step {
        const char* where;
        QWidget* widget;
        QPoint at;
        bool shown;
    };
    // The order is part of the test, as each move starts where the last one ended. From the link's
    // lower edge to the explanation's top edge the explanation has to stay, or the user could
    // never reach it.
    const std::vector<Step> steps{
        {"onto the link", &link, link.rect().center(), true},
        {"a pixel along", &link, link.rect().center() + QPoint(1, 1), true},
        {"the link's lower edge", &link, QPoint(2, link.height() - 1), true},
        {"the explanation's top edge", &explanation, QPoint(2, 0), true},
        {"into the explanation", &explanation, explanation.rect().center(), true},
        {"off both", reasons().ContinueButton, reasons().ContinueButton->rect().center(), false},
        {"back onto the link", &link, link.rect().center(), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.where);
        pointAt(*step.widget, step.at);
        EXPECT_EQ(explanation.isVisible(), step.shown);
        EXPECT_EQ(link.mapToGlobal(QPoint(0, 0)), linkAt);
        EXPECT_EQ(reasons().geometry(), panel);
    }
}

TEST_F(ReasonPage, MoreInfoExplainsToTheKeyboardAndToAScreenReader) {
    showTheWarning();
    auto& link = *reasons().moreInfoMessage;
    auto& explanation = *reasons().moreInfoTextMessage;
    QWidget& window = *delegate->window;
    window.activateWindow();
    // Activation is left to the window system and may take a while. Without an active window the
    // focus steps below would not work.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &window; }));

    // Back and Continue follow the link in tab order.
    reasons().ContinueButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reasons().ContinueButton, Qt::Key_Backtab);
    // Sent to whatever has the focus now, which is Back after the first step. The second step back
    // from Continue thus reaches the link.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), &link);
    EXPECT_TRUE(explanation.isVisible());
    // Losing the focus must hide the explanation just as gaining it showed it.
    QTest::keyClick(&link, Qt::Key_Tab);
    EXPECT_FALSE(explanation.isVisible());

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("More info"));
    // The explanation is hidden at this point, so a screen reader must get its full text from the
    // link itself.
    EXPECT_EQ(face->text(QAccessible::Description), explanation.text());
    EXPECT_TRUE(face->state().focusable);
}
