#include "dicom/ImgFile.h"

#include "dicom/TagNumber.h"

#include <algorithm>

TagInfo* ImgFile::findTag(std::uint32_t tag) {
    const auto& self = *this;
    return const_cast<TagInfo*>(self.findTag(tag));
}

const TagInfo* ImgFile::findTag(std::uint32_t tag) const {
    const auto group = tagGroupOf(tag);
    const auto element = tagElementOf(tag);
    const auto found = std::find_if(tagList.begin(), tagList.end(), [&](const TagInfo& record) {
        return record.tagGroup == group && record.tagItem == element;
    });
    return found == tagList.end() ? nullptr : &*found;
}
