/*
 * Gives locked access to the patient tree. Each method takes the mutex once for its whole body or
 * block and returns copies, so a record handed out stays alive even if clear empties the tree
 * meanwhile. Its fields still need the lock.
 */
#include "dicom/PatientTree.h"

#include "dicom/PatientInfo.h"

namespace {

// Takes no lock itself, so callers must hold it. The element type must be constructible from
// nullptr, as shared_ptr is.
template <typename List>
auto elementAt(const List& list, std::int64_t index) -> typename List::value_type {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return nullptr;
    }
    return list[static_cast<std::size_t>(index)];
}

}  // namespace

std::shared_ptr<PatientInfo> PatientTree::patientAt(std::int64_t row) const {
    const std::lock_guard lock(mutex);
    return elementAt(records, row);
}

std::shared_ptr<Series> PatientTree::seriesAt(std::int64_t row, std::int64_t study, std::int64_t series) const {
    // One lock covers all three steps. Calling patientAt here instead would lock the non-recursive
    // mutex twice on one thread.
    const std::lock_guard lock(mutex);
    const auto patient = elementAt(records, row);
    if (!patient) {
        return nullptr;
    }
    const auto studyRecord = elementAt(patient->StudyList, study);
    return studyRecord ? elementAt(studyRecord->SeriesList, series) : nullptr;
}

std::shared_ptr<Series> PatientTree::seriesAt(const PatientInfo& patient, std::int64_t index) const {
    const std::lock_guard lock(mutex);
    if (index < 0) {
        return nullptr;
    }
    // With studies of 2 and 3 series, index 3 skips the first study, leaving 1, the second series
    // of the second study.
    auto remaining = static_cast<std::size_t>(index);
    for (const auto& study : patient.StudyList) {
        if (remaining < study->SeriesList.size()) {
            return study->SeriesList[remaining];
        }
        remaining -= study->SeriesList.size();
    }
    return nullptr;
}

std::vector<std::shared_ptr<PatientInfo>> PatientTree::snapshot() const {
    const std::lock_guard lock(mutex);
    return records;
}

std::size_t PatientTree::size() const {
    const std::lock_guard lock(mutex);
    return records.size();
}

std::vector<UnreadFile> PatientTree::notReadSnapshot() const {
    const std::lock_guard lock(mutex);
    return notRead;
}

std::size_t PatientTree::notReadCount() const {
    const std::lock_guard lock(mutex);
    return notRead.size();
}

void PatientTree::clear() {
    // Declared outside the inner block to outlive the guard; inside it, after the guard, it would
    // be destroyed with the mutex still held.
    std::vector<std::shared_ptr<PatientInfo>> released;
    {
        const std::lock_guard lock(mutex);
        released.swap(records);
        notRead.clear();
        nameCount = 0;
    }
}
