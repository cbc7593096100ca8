/*
 * Copies or replaces the shared portal lists while holding portalMutex. A snapshot is the caller's
 * own copy and can be read without the lock. Do not call these helpers with portalMutex already
 * held, as std::mutex is not recursive.
 */
#include "anonymizer/PortalSession.h"

#include <utility>

std::vector<ResearchStudy> PortalSession::researchStudiesSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return researchStudies;
}

std::vector<ResearchPatient> PortalSession::researchPatientsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return researchPatients;
}

SortedVisits PortalSession::sortedVisitsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return sortedVisits;
}

std::string PortalSession::commResultsSnapshot() const {
    const std::lock_guard lock(portalMutex);
    return commResults;
}

void PortalSession::replaceResearchStudies(std::vector<ResearchStudy> studies, SortedVisits visits) {
    const std::lock_guard lock(portalMutex);
    // One lock spans both assignments, so a reader holding it cannot pair new studies with old
    // visits.
    researchStudies = std::move(studies);
    sortedVisits = std::move(visits);
}

void PortalSession::replaceResearchPatients(std::vector<ResearchPatient> patients) {
    const std::lock_guard lock(portalMutex);
    researchPatients = std::move(patients);
}

void PortalSession::replaceCommResults(std::string reply) {
    const std::lock_guard lock(portalMutex);
    commResults = std::move(reply);
}
