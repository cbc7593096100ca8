#pragma once

#include <cstdint>

// What the user interface hears of the reader's filing. The reader calls these synchronously
// on the main queue, without holding the patient tree's lock, and waits for them: the scan goes
// on only once the patient's row is in the table, or the series' thumbnail view exists.
class ReaderObserver {
public:
    virtual ~ReaderObserver() = default;

    // A patient was added at this row of the patient tree (its nameCount - 1).
    virtual void notifyNewPatient(std::int64_t patientIndex) = 0;

    // A series was added; its thumbnail view belongs at x = 101 * seriesIndex + 1, y = 1,
    // 100 by 100, and is stored in the series' thumbView.
    virtual void createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex,
                                       std::int64_t seriesIndex) = 0;
};
