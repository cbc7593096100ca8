#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One parsed data element with the byte positions of its parts, so that later steps (the file
// rewrite, the viewers) work from offsets into the file instead of copies of its bytes.
// Positions are absolute offsets from the first byte of the file, nested elements included.
class TagInfo {
public:
    TagInfo(std::uint16_t tagGroup, std::uint16_t tagItem, std::int64_t tagPosition, std::int64_t vrPosition,
            std::int64_t lengthPosition, std::int64_t valuePosition, std::uint32_t valueLength,
            std::uint32_t totalLength);

    // Depth-first search of the sequence items for a tag (tagNumber()); item -1 searches every
    // item, another value only that item. A sequence record is tested before its contents.
    const TagInfo* findNestedTag(std::uint32_t tag, std::int64_t item) const;

    std::uint16_t tagGroup;
    std::uint16_t tagItem;
    std::int64_t tagPosition;
    std::int64_t vrPosition;
    std::int64_t lengthPosition;
    std::int64_t valuePosition;
    std::uint32_t valueLength;
    std::uint32_t totalLength;
    std::optional<std::uint16_t> vr;
    // The value bytes unchanged, one char per byte (ISO-8859-1), pad characters kept.
    std::optional<std::string> stringValue;
    std::optional<std::string> newStringValue;
    std::optional<std::uint32_t> newValueLength;
    std::optional<std::int64_t> intValue;
    std::optional<float> floatValue;
    std::optional<double> doubleValue;
    // One element list per sequence item, in file order.
    std::vector<std::vector<TagInfo>> items;
    std::optional<bool> nested;
    bool removeDuringAnonymize = false;
};
