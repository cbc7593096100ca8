#pragma once

#include "dicom/UnreadFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PatientInfo;
class Series;

// The patients a scan found, with their studies, series and files: filled by the reader, emptied
// by the scan, walked by the run and shown by the pages.
//
// Hold `mutex` for every access to the records and to any field of any record in them, on any
// thread. The look-ups take it themselves: call them without it. Nothing that holds it waits for
// the main thread, which takes it to read the tree.
class PatientTree {
public:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<PatientInfo>> records;
    // Patients filed since the tree was last emptied: the rows of the patient table.
    std::atomic<std::int64_t> nameCount{0};
    // The files the scan that filled the tree found but could not read, in the order it met them.
    std::vector<UnreadFile> notRead;

    // The patient at this row, or nullptr past either end.
    std::shared_ptr<PatientInfo> patientAt(std::int64_t row) const;
    // Series `series` of study `study` of the patient at `row`; nullptr when any is out of range.
    std::shared_ptr<Series> seriesAt(std::int64_t row, std::int64_t study, std::int64_t series) const;
    // Series number `index` of the patient counted over all its studies in order; nullptr past
    // the last.
    std::shared_ptr<Series> seriesAt(const PatientInfo& patient, std::int64_t index) const;
    // The patients as they are now, for a worker to walk without holding the lock; it takes the
    // lock again for each record it reads.
    std::vector<std::shared_ptr<PatientInfo>> snapshot() const;
    std::size_t size() const;
    std::vector<UnreadFile> notReadSnapshot() const;
    std::size_t notReadCount() const;

    // Lets go of every record, the count and the files not read. The records are destroyed after the lock is
    // released: a series' thumbnail view may go with them.
    void clear();
};
