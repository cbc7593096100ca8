/*
 * Finds or creates a study's series by UID. The search runs from newest to oldest, and the
 * modality is stored only on creation, never used to match.
 */
#include "dicom/Study.h"

#include <utility>

Study::Study(std::string UID) : UID(std::move(UID)) {}

IndexAdded Study::seriesIndex(const std::string& UID, const std::string& modality) {
    for (auto position = static_cast<std::int64_t>(SeriesList.size()) - 1; position >= 0; --position) {
        if (SeriesList[static_cast<std::size_t>(position)]->UID == UID) {
            return {position, false};
        }
    }
    SeriesList.push_back(std::make_shared<Series>(UID, modality));
    return {static_cast<std::int64_t>(SeriesList.size()) - 1, true};
}
