#pragma once

#include "app/wizard/CredentialSteps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class PatientTableView;
class communications;

// The wizard's pages by name. Pages 1 to 3 fill the main window; pages 4 to 6 are panels that
// lie centred over page 3.
enum class WizardPage { Step1, Step2a, Step2b, Step3, Step4, Step5a, Step5b, Step5c, Step5d, Step6 };

inline constexpr std::size_t wizardPageCount = 10;

// Shows the wizard's pages by name, so that no page includes another: a page says which page
// comes next (navigator.show(WizardPage::Step4)) and tells what happened through the
// navigator's signals, which the page concerned connects to in its constructor. Made once by
// the application before its pages; main thread only.
//
//   navigator.show(WizardPage::Step5a);             // shows page 5a (a panel: over page 3)
//   navigator.hide(WizardPage::Step4);
//   navigator.current();                            // the page on top, e.g. WizardPage::Step5a
//   navigator.page<Step5dController>()->anonymizeButton;   // for the shell and the run, not pages
class WizardNavigator : public QObject {
    Q_OBJECT

public:
    // Becomes the application's navigator (shared()) until it is destroyed.
    WizardNavigator();
    ~WizardNavigator() override;

    WizardNavigator(const WizardNavigator&) = delete;
    WizardNavigator& operator=(const WizardNavigator&) = delete;

    // The application's navigator, or nullptr before the application is set up and after it
    // is torn down (a late notice of a scan or a panel then reaches no page).
    static WizardNavigator* shared();

    // Enters the page under its name; done once per page by the application's page table.
    void addPage(WizardPage name, QWidget& page);

    // Shows or hides the page; nothing for a page not (or no longer) there.
    void show(WizardPage name);
    void hide(WizardPage name);
    // The page is not hidden (it shows once the main window does).
    bool isShown(WizardPage name) const;
    // The page on top among those shown: a panel when one is shown, else the page under it.
    std::optional<WizardPage> current() const;

    QWidget* widget(WizardPage name) const;

    // The page controller of type Page (e.g. Step5dController), or nullptr; for code that needs
    // a page's own controls (the shell, the run). Pages never need it for each other.
    template <class Page>
    Page* page() const {
        for (const auto& entry : pages_) {
            if (auto* found = qobject_cast<Page*>(entry.data())) {
                return found;
            }
        }
        return nullptr;
    }

    // The patient table of the scan page, entered by the page that holds it.
    void setPatientTable(PatientTableView& table);
    PatientTableView* patientTable() const;

signals:
    // The scan page opens on the source that is scanned next; prevStep is "a" from the disc
    // road, "b" from the folder road.
    void scanPageOpened(const QString& prevStep, bool continueEnabled);
    // A scan filed patient `index` of the tree.
    void patientAdded(std::int64_t index);
    // A scan's status line and the anonymize button's title and state ('&' shows as typed).
    void scanStatusChanged(const QString& scanningMessage, const QString& anonymizeTitle, bool anonymizeEnabled);
    // A scan's count line.
    void fileCountChanged(const QString& fileCount);
    // The number of patients whose box is on or mixed changed (or a box was clicked).
    void checkedPatientsChanged(int checkedPatients);
    // A disc was found at this volume URL ("file:///media/u/DISC/").
    void discFound(const QString& volumeURL);
    // A disc's scan was opened from page 1 or the disc-polling timer.
    void discScanOpened();
    // The source folder panel closed with this folder chosen.
    void sourceFolderChosen(const std::filesystem::path& folder);
    // Page 5d's start button is titled for the target ('&' shows as typed).
    void anonymizeTitleChanged(const QString& title);
    // Page 5d offers the output options, or not.
    void outputOptionsOffered(bool offered);
    // Pages 5c and 5d lay themselves out for the target, reason and study.
    void credentialStepsChanged(const CredentialSteps::Layout& layout);
    // Everything the user entered goes back to its start value: each page empties its controls.
    void sessionReset();
    // A research-study login passed: page 5d lists the study's patients and the visits of the
    // study at this item of the study pop-up.
    void studyLoginAccepted(int studyItem);

    // The hand-overs to the run, for its orchestration to connect to.
    // Page 5d's answers passed and are in Data; the run uploads through this client, made for it.
    void runRequested(std::shared_ptr<communications> client);
    // A second-opinion login passed; its credentials and the portal's proposal are in Data, and
    // the upload goes through Data.comm.
    void secondOpinionRunRequested();
    // A run started or ended: page 3 stays inert under page 6 while one runs.
    void runInProgressChanged(bool running);
    // Page 6 follows the run: working, its bar (0 to 100), and its ending with this message,
    // or its failure with the report's line on why.
    void runWorking();
    void runProgressReset();
    void runProgressChanged(int percent);
    void runEnded(const QString& message);
    void runFailed(const QString& why);

private:
    std::array<QPointer<QWidget>, wizardPageCount> pages_;
    QPointer<PatientTableView> patientTable_;
};
