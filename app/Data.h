#pragma once

#include "anonymizer/PortalSession.h"
#include "anonymizer/RunSettings.h"
#include "dicom/PatientTree.h"
#include "dicom/ScanSession.h"
#include "platform/ConcurrentQueue.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Step1Controller;
class Step2aController;
class Step2bController;
class Step3Controller;
class Step4Controller;
class Step5aController;
class Step5bController;
class Step5cController;
class Step5dController;
class Step6Controller;
class OutputOptionsWindowController;
class OutputReportWindowController;
class ImageViewerController;
class MetaDataWindowController;
class communications;
class PatientInfo;
class QWidget;
class QScrollArea;
class QScrollBar;

// Extra room, in points, a legacy (non-overlay) horizontal scroller takes.
inline constexpr double thumbnailScrollerAllowance = 15.0;

// The application's state for the life of the process. The pages, windows
// and views it points to are owned by the user interface; Data only finds them.
// The core never reads it: the application hands the core the parts it works on
// (the patient tree, the scan's state, the portal session, the run's settings).
//
// Sharing with workers:
// - patientInfo: hold patientMutex for every access, on any thread (see PatientTree).
// - scanning, scanned, nameCount, filesToUpload: atomic.
// - researchStudies, researchPatients, sortedVisits, commResults: hold
//   portalMutex for every access, or use the snapshot and replace helpers
//   (see PortalSession).
// - every other field is written on the main thread only, and a run reads
//   them while the wizard waits for it.
class Data {
public:
    Data();
    ~Data();

    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // The parts the core is handed; the fields below with their names refer into them.
    PatientTree patientTree;
    ScanSession scan;
    PortalSession portal;

    Step1Controller* step1ViewController = nullptr;
    Step2aController* step2aViewController = nullptr;
    Step2bController* step2bViewController = nullptr;
    Step3Controller* step3ViewController = nullptr;
    Step4Controller* step4ViewController = nullptr;
    Step5aController* step5aViewController = nullptr;
    Step5bController* step5bViewController = nullptr;
    Step5cController* step5cViewController = nullptr;
    Step5dController* step5dViewController = nullptr;
    Step6Controller* step6ViewController = nullptr;
    OutputOptionsWindowController* optionsWindow = nullptr;
    OutputReportWindowController* reportWindow = nullptr;
    std::shared_ptr<communications> comm;
    QWidget* mainWindow = nullptr;
    ImageViewerController* imageViewerController = nullptr;
    MetaDataWindowController* metaViewerController = nullptr;
    bool observingScroll = false;

    std::mutex& portalMutex = portal.portalMutex;
    std::vector<ResearchStudy>& researchStudies = portal.researchStudies;
    std::vector<ResearchPatient>& researchPatients = portal.researchPatients;
    SortedVisits& sortedVisits = portal.sortedVisits;

    std::optional<std::filesystem::path> opticalURL;
    // Which mount opticalURL is (DiscProbe's mount identity): another disc mounted at the same
    // place is another mount.
    std::optional<std::string> opticalMount;
    std::optional<std::filesystem::path>& fileURL = scan.fileURL;
    // The mount whose scan filled the tree: opticalMount as that scan of the disc's volume
    // started, absent for a folder. Back, Another and Reset set it aside, never a disc the timer
    // merely looked at since.
    std::optional<std::string> fileMount;
    std::optional<std::filesystem::path> destURL;
    std::atomic<std::int64_t>& nameCount = patientTree.nameCount;

    std::mutex& patientMutex = patientTree.mutex;
    std::vector<std::shared_ptr<PatientInfo>>& patientInfo = patientTree.records;

    std::optional<std::int64_t> selectedPatientIndex;
    std::atomic<std::int64_t>& filesToUpload = scan.filesToUpload;
    std::atomic<bool>& scanning = scan.scanning;
    std::atomic<bool>& scanned = scan.scanned;
    // An anonymization run is writing files: set by the run's orchestration for its whole
    // length, so that nothing refills the tree under it (the disc timer starts no scan).
    std::atomic<bool> runInProgress{false};
    bool usingCD = false;
    // The mount of a disc whose patients the user emptied (Back on page 4, Another, Reset): the
    // disc timer leaves it alone until it has gone, so the disc just finished is not scanned (and
    // sent) again unasked. The mount, not its path: a disc swapped meanwhile (during a run, when
    // the timer does not look) is mounted anew and is scanned.
    std::optional<std::string> discSetAside;
    bool& send = portal.send;
    bool save = false;
    std::string& commResults = portal.commResults;
    std::optional<std::string> selectedRB;
    std::int64_t& sendReason = portal.sendReason;
    std::int64_t& researchStudy = portal.researchStudy;
    bool anonImageDates = false;
    bool randomizePatients = false;
    bool setTimepoints = false;
    std::string timepointRB = "timepointRB0";
    bool exportAll = true;
    bool exportXRay = false;
    bool exportMRI = false;
    bool exportCT = false;
    bool showReport = false;
    bool preserveFolders = false;
    bool removePhysician = false;
    bool removeNonStandard = true;
    bool removePatientDemog = false;
    bool removeAllSQTags = false;
    std::string currentMode = "wiz";
    QScrollArea* thumbScrollView = nullptr;
    QWidget* thumbClipView = nullptr;
    QScrollBar* thumbScroller = nullptr;
    QWidget* thumbDocument = nullptr;
    bool thumbsDisplayed = false;
    std::optional<std::int64_t> wizSelectedPatient;
    std::optional<std::string> wizPatientName;
    std::optional<std::string> wizVisitName;
    std::optional<std::int64_t> wizVisitInd;
    std::optional<std::string> wizPatientID;
    std::optional<std::string> wizSequenceNumber;
    std::optional<std::string> wizCaseNumber;
    std::optional<bool> wizAnonDOB;
    std::optional<bool> wizKeepBY;
    std::optional<std::string> wizUsername;
    // Held in memory only, never logged or stored.
    std::optional<std::string> wizPassword;

    std::vector<ResearchStudy> researchStudiesSnapshot() const { return portal.researchStudiesSnapshot(); }
    std::vector<ResearchPatient> researchPatientsSnapshot() const { return portal.researchPatientsSnapshot(); }
    SortedVisits sortedVisitsSnapshot() const { return portal.sortedVisitsSnapshot(); }
    std::string commResultsSnapshot() const { return portal.commResultsSnapshot(); }
    void replaceResearchStudies(std::vector<ResearchStudy> studies, SortedVisits visits) {
        portal.replaceResearchStudies(std::move(studies), std::move(visits));
    }
    void replaceResearchPatients(std::vector<ResearchPatient> patients) {
        portal.replaceResearchPatients(std::move(patients));
    }
    void replaceCommResults(std::string reply) { portal.replaceCommResults(std::move(reply)); }

    // The answers and options a run works with, as they stand now: the caller hands them to
    // the run when it starts, and the wizard changes none of them while it goes on.
    RunSettings runSettings() const;

    // Created once, never replaced. Declared last so that they are destroyed
    // first: their queued tasks finish while every other field still exists.
    const std::unique_ptr<ConcurrentQueue> scanQueue;
    const std::unique_ptr<SerialQueue> thumbQueue;
};

// The one Data of the process, built on the first call from whichever thread
// and never destroyed.
Data& sharedData();
