/*
 * Checks the two ways in which the wizard forgets things: a full reset of the session, and the
 * clearing of the patient tree alone. The first test moves the shared data and the page controls
 * away from their start values, resets, and then compares both what must be cleared and what must
 * survive. The second sets a few values beside the tree and checks that they outlast it. In both,
 * the thumbnail strip is removed before the patients are cleared, and settle() runs before the
 * widgets are read.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using WizardStateOperations = WizardTest;

namespace {

// Every field and control that resetSession resets, away from its start value.
void enterEverything() {
    // A value that equals its start value would prove nothing, so flags that start as true, such
    // as exportAll, are set to false here. A new field that the reset clears needs a line here and
    // a check in the test.
    Data& data = sharedData();
    data.opticalURL = "/media/disc";
    data.destURL = "/tmp/out";
    // Two studies with one empty visit list each; the test later expects both lists to hold two
    // entries still.
    data.replaceResearchStudies({researchStudy("A"), researchStudy("B")}, {{}, {}});
    data.replaceResearchPatients({{"12", "Knee 012", {}}});
    data.filesToUpload = 5;
    data.usingCD = true;
    data.send = true;
    data.save = true;
    data.replaceCommResults("Name=1");
    data.sendReason = 3;
    data.researchStudy = 1;
    data.selectedRB = "reasonRB3";
    data.anonImageDates = true;
    data.setTimepoints = true;
    data.randomizePatients = true;
    data.timepointRB = "timepointRB1";
    data.exportAll = false;
    data.exportCT = true;
    data.preserveFolders = true;
    data.removePhysician = true;
    data.removeNonStandard = false;
    data.removePatientDemog = true;
    data.removeAllSQTags = true;
    data.currentMode = "adv";
    data.wizPassword = "pw";
    data.wizVisitInd = 4;
    data.wizSequenceNumber = "3";
    data.wizVisitName = "Week 4";
    data.wizPatientName = "Case";
    data.wizPatientID = "C";
    data.wizSelectedPatient = 1;
    data.wizUsername = "ann";
    data.wizCaseNumber = "9";
    data.wizAnonDOB = true;
    data.wizKeepBY = true;
}

}  // namespace

TEST_F(WizardStateOperations, ResetSessionClearsWhatWasEnteredAndKeepsReasonStudyAndLists) {
    // The scan comes first because it fills what enterEverything does not: the patient table, the
    // patient records and the source folder in fileURL.
    scanTheTreeAndShowTheFirstPatient();
    Data& data = sharedData();
    enterEverything();
    auto& folderPage = *page<Step2bController>();
    auto& destinationPage = *page<Step5aController>();
    auto& reasonPage = *page<Step5bController>();
    auto& credentialPage = *page<Step5cController>();
    auto& identityPage = *page<Step5dController>();
    auto& report = *data.reportWindow;
    auto& options = *data.optionsWindow;
    report.appendToReport(QStringLiteral("Patient Name,Patient ID\n"));
    destinationPage.DestFolder->setText(QStringLiteral("out"));
    // The list must be loaded before an entry is chosen, as a combo box cannot select an index
    // beyond its entries. Index 2 is away from the 0 to which the reset returns.
    reasonPage.loadStudyList();
    reasonPage.ResearchRB->click();
    reasonPage.StudyRB->click();
    reasonPage.studyListPopUp->setCurrentIndex(2);
    credentialPage.UsernameInput->setText(QStringLiteral("ann"));
    credentialPage.PasswordInput->setText(QStringLiteral("pw"));
    credentialPage.CaseNumberInput->setText(QStringLiteral("9"));
    // The order matters: click() does nothing on a disabled box, and keepBirthYearCB is disabled
    // while the birth date is not being anonymised, as the checks after the reset show.
    identityPage.anonBirthDateCB->click();
    identityPage.keepBirthYearCB->click();
    identityPage.newPatientName->setText(QStringLiteral("Case"));
    identityPage.newPatientID->setText(QStringLiteral("C"));
    identityPage.RepeatField->setText(QStringLiteral("3"));
    // Both lists get entries so that the reset has to empty them fully, prompts included.
    identityPage.PatientList->addItems({QStringLiteral("--Select Patient--"), QStringLiteral("Knee 012")});
    identityPage.VisitList->addItem(QStringLiteral("--Select Visit--"));
    options.anonImageDates->setChecked(true);
    options.modalitiesCB->setChecked(true);
    // CT and studyDateRB are enabled by hand, so that the reset has something to disable again.
    options.CT->setEnabled(true);
    options.CT->setChecked(true);
    options.studyDateRB->setEnabled(true);
    options.removePhysicianCB->setChecked(true);
    // Set once more after the clicks on the pages, so that the values expected to survive are
    // known whatever the click handlers stored.
    data.sendReason = 3;
    data.researchStudy = 1;
    const auto comm = data.comm;

    WizardState::removeThumbnailStrip();
    WizardState::resetSession();
    settle();

    // Steps 1 to 8.
    EXPECT_FALSE(data.opticalURL || data.fileURL || data.destURL);
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(data.patientInfo.empty());
    EXPECT_TRUE(data.researchPatientsSnapshot().empty());
    EXPECT_EQ(data.filesToUpload, 0);
    EXPECT_FALSE(data.scanning || data.scanned || data.usingCD || data.send || data.save);
    EXPECT_EQ(data.commResultsSnapshot(), "");
    EXPECT_FALSE(data.selectedRB.has_value());
    EXPECT_FALSE(data.anonImageDates || data.setTimepoints || data.randomizePatients || data.preserveFolders ||
                 data.exportCT || data.showReport);
    EXPECT_TRUE(data.exportAll);
    // Two fields go back to a start value instead of becoming empty: timepointRB to "timepointRB0"
    // and currentMode to "wiz".
    EXPECT_EQ(data.timepointRB, "timepointRB0");
    EXPECT_EQ(data.currentMode, "wiz");
    EXPECT_FALSE(data.wizPassword || data.wizVisitInd || data.wizSequenceNumber || data.wizVisitName ||
                 data.wizPatientName || data.wizPatientID || data.wizSelectedPatient || data.wizUsername ||
                 data.wizCaseNumber || data.wizAnonDOB || data.wizKeepBY);
    // Steps 9 to 13.
    EXPECT_TRUE(report.reportText().isEmpty());
    EXPECT_TRUE(folderPage.fileString->text().isEmpty());
    EXPECT_TRUE(destinationPage.DestFolder->text().isEmpty());
    EXPECT_FALSE(reasonPage.StudyRB->isChecked() || reasonPage.SecondOpinionRB->isChecked() ||
                 reasonPage.ResearchRB->isChecked());
    EXPECT_EQ(reasonPage.studyListPopUp->currentIndex(), 0);
    EXPECT_FALSE(reasonPage.studyListPopUp->isEnabled());
    EXPECT_TRUE(credentialPage.UsernameInput->text().isEmpty() && credentialPage.PasswordInput->text().isEmpty() &&
                credentialPage.CaseNumberInput->text().isEmpty());
    EXPECT_FALSE(identityPage.anonBirthDateCB->isChecked() || identityPage.keepBirthYearCB->isChecked());
    EXPECT_FALSE(identityPage.keepBirthYearCB->isEnabled());
    EXPECT_TRUE(identityPage.newPatientName->text().isEmpty() && identityPage.newPatientID->text().isEmpty() &&
                identityPage.RepeatField->text().isEmpty());
    EXPECT_EQ(identityPage.PatientList->count(), 0);
    EXPECT_EQ(identityPage.VisitList->count(), 0);
    // Step 14: the target is none, which titles the button for an upload.
    EXPECT_EQ(identityPage.anonymizeButton->text().toStdString(), "Anonymize && Upload");
    EXPECT_FALSE(options.anonImageDates->isChecked() || options.randomizePats->isChecked() ||
                 options.setTimepoints->isChecked() || options.modalitiesCB->isChecked() || options.CT->isChecked() ||
                 options.preserveFoldersCB->isChecked());
    EXPECT_FALSE(options.CT->isEnabled() || options.studyUIDRB->isEnabled() || options.studyDateRB->isEnabled());

    // What stays.
    EXPECT_EQ(data.sendReason, 3);
    EXPECT_EQ(data.researchStudy, 1);
    EXPECT_EQ(data.researchStudiesSnapshot().size(), 2u);
    EXPECT_EQ(data.sortedVisitsSnapshot().size(), 2u);
    // These removal choices keep the values from enterEverything, three true and one false, so a
    // reset to a common default would show up here.
    EXPECT_TRUE(data.removePhysician && data.removePatientDemog && data.removeAllSQTags);
    EXPECT_FALSE(data.removeNonStandard);
    EXPECT_EQ(data.comm, comm);
    EXPECT_TRUE(options.removePhysicianCB->isChecked());

    // Page 5b asks for a reason again.
    reasonPage.ContinueClick();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].message, "Please select a reason.");
}

TEST_F(WizardStateOperations, ClearPatientsEmptiesOnlyTheTree) {
    scanTheTreeAndShowTheFirstPatient();
    Data& data = sharedData();
    data.send = true;
    data.sendReason = 3;
    data.wizPatientName = "Case";
    // The source is remembered because clearing the tree must leave it in place, unlike the full
    // reset, which empties fileURL.
    const auto source = data.fileURL;
    WizardState::removeThumbnailStrip();
    WizardState::clearPatients();
    settle();
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(stripCells().empty());
    EXPECT_EQ(data.nameCount, 0);
    EXPECT_EQ(data.fileURL, source);
    EXPECT_TRUE(data.send);
    EXPECT_EQ(data.wizPatientName, "Case");
    WizardState::clearPatients();
    EXPECT_EQ(data.nameCount, 0) << "an empty tree stays empty";
    // Put back by hand, since clearPatients leaves these values in the shared data.
    data.send = false;
    data.sendReason = 0;
    data.wizPatientName.reset();
}
