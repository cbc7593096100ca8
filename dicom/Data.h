#pragma once

#include "dicom/ResearchPatient.h"
#include "dicom/ResearchStudy.h"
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

// Per study, its visits as [visit name, visit number as decimal text], by number.
using SortedVisits = std::vector<std::vector<std::vector<std::string>>>;

// The application's state for the life of the process. The pages, windows
// and views it points to are owned by the user interface; Data only finds them.
//
// Sharing with workers:
// - patientInfo: hold patientMutex for every access, on any thread.
// - scanning, scanned, nameCount, filesToUpload: atomic.
// - researchStudies, researchPatients, sortedVisits, commResults: hold
//   portalMutex for every access, or use the snapshot and replace helpers.
//   The portal client writes them on a worker at start-up while the main
//   thread may read them, and the run reads them on a worker.
// - every other field is written on the main thread only, and a run reads
//   them while the wizard waits for it.
class Data {
public:
    Data();
    ~Data();

    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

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

    mutable std::mutex portalMutex;
    std::vector<ResearchStudy> researchStudies;
    std::vector<ResearchPatient> researchPatients;
    SortedVisits sortedVisits;

    std::optional<std::filesystem::path> opticalURL;
    std::optional<std::filesystem::path> fileURL;
    std::optional<std::filesystem::path> destURL;
    std::atomic<std::int64_t> nameCount{0};

    // Recursive: a reader that holds it may call code that locks it again.
    mutable std::recursive_mutex patientMutex;
    std::vector<std::shared_ptr<PatientInfo>> patientInfo;

    std::optional<std::int64_t> selectedPatientIndex;
    std::atomic<std::int64_t> filesToUpload{0};
    std::atomic<bool> scanning{false};
    std::atomic<bool> scanned{false};
    // An anonymization run is writing files: set by the run's orchestration for its whole
    // length, so that nothing refills the tree under it (the disc timer starts no scan).
    std::atomic<bool> runInProgress{false};
    bool usingCD = false;
    bool send = false;
    bool save = false;
    std::string commResults;
    std::optional<std::string> selectedRB;
    std::int64_t sendReason = 0;
    std::int64_t researchStudy = 0;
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

    // Portal lists under portalMutex. researchStudies and sortedVisits are
    // replaced together: to read them as a pair, lock portalMutex once.
    std::vector<ResearchStudy> researchStudiesSnapshot() const;
    std::vector<ResearchPatient> researchPatientsSnapshot() const;
    SortedVisits sortedVisitsSnapshot() const;
    std::string commResultsSnapshot() const;
    void replaceResearchStudies(std::vector<ResearchStudy> studies, SortedVisits visits);
    void replaceResearchPatients(std::vector<ResearchPatient> patients);
    void replaceCommResults(std::string reply);

    // Created once, never replaced. Declared last so that they are destroyed
    // first: their queued tasks finish while every other field still exists.
    const std::unique_ptr<ConcurrentQueue> scanQueue;
    const std::unique_ptr<SerialQueue> thumbQueue;
};

// The one Data of the process, built on the first call from whichever thread
// and never destroyed.
Data& sharedData();
