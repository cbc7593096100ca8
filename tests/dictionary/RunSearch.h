#pragma once

#include "dicom/DICOMDict.h"

#include <cstddef>
#include <cstdint>

// The dictionary's defining search, walked literally: the first run whose group (or range,
// when its low end is below its high end) holds the group, then the first row of that run
// with the element. The indexed look-up must give the same result for every key.
inline int runSearchIndexOfTag(const DICOMDict& dict, std::uint16_t group, std::uint16_t element) {
    const auto& runs = dict.tagGroups();
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const auto& entry = runs[run];
        const bool takesGroup =
            (entry.group != 0 && entry.group == group) ||
            (entry.groupLow < entry.groupHigh && group >= entry.groupLow && group <= entry.groupHigh);
        if (!takesGroup) {
            continue;
        }
        const std::size_t end = run + 1 < runs.size() ? runs[run + 1].first : dict.taglist().size();
        for (std::size_t position = entry.first; position < end; ++position) {
            if (dict.taglist()[position].item == element) {
                return static_cast<int>(position);
            }
        }
        return -1;
    }
    return -1;
}
