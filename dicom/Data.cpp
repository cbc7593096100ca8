/*
 * Creates the two work queues and guards the portal's results: snapshots copy them out and
 * replacements move new ones in, both under portalMutex, so callers work on their own copies
 * without holding the lock.
 */
#include "dicom/Data.h"

#include <utility>

Data::Data()
    : scanQueue(std::make_unique<ConcurrentQueue>("com.orvane.concurrentqueue")),
      thumbQueue(std::make_unique<SerialQueue>("com.orvane.serialqueue")) {}

Data::~Data() = default;

// The copy is complete before the guard unlocks. portalMutex is not recursive, so a thread already
// holding it must read the field directly.
std::vector<ResearchStudy> Data::researchStudiesSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return researchStudies;
}

std::vector<ResearchPatient> Data::researchPatientsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return researchPatients;
}

SortedVisits Data::sortedVisitsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return sortedVisits;
}

std::string Data::commResultsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return commResults;
}

// One lock covers both moves; two separate snapshot calls can still fall either side of it and
// pair old studies with new visits.
void Data::replaceResearchStudies(std::vector<ResearchStudy> studies, SortedVisits visits) {
    const std::lock_guard lock(portalMutex);
    researchStudies = std::move(studies);
    sortedVisits = std::move(visits);
}

void Data::replaceResearchPatients(std::vector<ResearchPatient> patients) {
    const std::lock_guard lock(portalMutex);
    researchPatients = std::move(patients);
}

void Data::replaceCommResults(std::string reply) {
    const std::lock_guard lock(portalMutex);
    commResults = std::move(reply);
}

Data& sharedData() {
    // Deliberately never destroyed: at exit, queue workers may still be
    // running, and destroying the queues would join them. Static
    // initialisation makes the first construction happen exactly once.
    static Data* const instance = std::make_unique<Data>().release();
    return *instance;
}
