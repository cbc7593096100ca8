#pragma once

#include "dicom/IndexAdded.h"
#include "dicom/Series.h"

#include <memory>
#include <string>
#include <vector>

// One study of a patient and its series, in the order created.
class Study {
public:
    Study() = default;
    explicit Study(std::string UID);

    // Position of the last series with this UID, or a new series appended.
    IndexAdded seriesIndex(const std::string& UID, const std::string& modality);

    std::string UID;
    std::string date;
    std::string timepoint;
    std::vector<std::shared_ptr<Series>> SeriesList;
};
