/*
 * Holds the record of one parsed element and searches the tree of records below it. The search is
 * recursive: each sequence item is a list of records, and each record may hold items of its own.
 */
#include "dicom/TagInfo.h"

#include "dicom/TagNumber.h"

TagInfo::TagInfo(std::uint16_t tagGroup, std::uint16_t tagItem, std::int64_t tagPosition, std::int64_t vrPosition,
                 std::int64_t lengthPosition, std::int64_t valuePosition, std::uint32_t valueLength,
                 std::uint32_t totalLength)
    : tagGroup(tagGroup),
      tagItem(tagItem),
      tagPosition(tagPosition),
      vrPosition(vrPosition),
      lengthPosition(lengthPosition),
      valuePosition(valuePosition),
      valueLength(valueLength),
      totalLength(totalLength) {}

const TagInfo* TagInfo::findNestedTag(std::uint32_t tag, std::int64_t item) const {
    const auto group = tagGroupOf(tag);
    const auto element = tagElementOf(tag);
    for (std::size_t position = 0; position < items.size(); ++position) {
        // An index outside the items matches nothing, so the result is null.
        if (item != -1 && static_cast<std::int64_t>(position) != item) {
            continue;
        }
        for (const TagInfo& record : items[position]) {
            if (record.tagGroup == group && record.tagItem == element) {
                return &record;
            }
            // The item choice applies to the top level only; deeper sequences are searched in
            // full. The pointer found refers into items, so changing those vectors can invalidate
            // it.
            if (const TagInfo* found = record.findNestedTag(tag, -1)) {
                return found;
            }
        }
    }
    return nullptr;
}
