#pragma once

#include "dicom/ResearchPatient.h"
#include "dicom/ResearchStudy.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Per study, its visits as [visit name, visit number as decimal text], by number.
using SortedVisits = std::vector<std::vector<std::vector<std::string>>>;

// What the portal client shares with the rest of the application: the upload answers its login
// follows, and the lists its replies fill.
//
// - send, sendReason, researchStudy: written on the main thread only, read by a login the
//   wizard waits for.
// - researchStudies, researchPatients, sortedVisits, commResults: hold portalMutex for every
//   access, or use the snapshot and replace helpers. The client writes them on a worker while
//   the main thread may read them, and a run reads them on a worker.
class PortalSession {
public:
    bool send = false;
    std::int64_t sendReason = 0;
    std::int64_t researchStudy = 0;

    // The portal's last study list could not be decoded (the lists were left as they were), as
    // opposed to no list having come at all.
    std::atomic<bool> studyListUnreadable{false};

    mutable std::mutex portalMutex;
    std::vector<ResearchStudy> researchStudies;
    std::vector<ResearchPatient> researchPatients;
    SortedVisits sortedVisits;
    std::string commResults;

    // researchStudies and sortedVisits are replaced together: to read them as a pair, lock
    // portalMutex once.
    std::vector<ResearchStudy> researchStudiesSnapshot() const;
    std::vector<ResearchPatient> researchPatientsSnapshot() const;
    SortedVisits sortedVisitsSnapshot() const;
    std::string commResultsSnapshot() const;
    void replaceResearchStudies(std::vector<ResearchStudy> studies, SortedVisits visits);
    void replaceResearchPatients(std::vector<ResearchPatient> patients);
    void replaceCommResults(std::string reply);
};
