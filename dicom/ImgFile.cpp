/*
 * Finds top-level elements by linear search of tagList, and uses two of them to tell whether
 * samples are stored plane by plane.
 */
#include "dicom/ImgFile.h"

#include "dicom/TagNumber.h"

#include <algorithm>

TagInfo* ImgFile::findTag(std::uint32_t tag) {
    const auto& self = *this;
    // Casting const away is allowed because this overload runs only on a non-const object, whose
    // tagList is itself modifiable.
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

bool ImgFile::colourByPlane() const {
    const TagInfo* samples = findTag(tagNumber(0x0028, 0x0002));
    const TagInfo* planar = findTag(tagNumber(0x0028, 0x0006));
    return samples && samples->intValue.value_or(1) > 1 && planar && planar->intValue == 1;
}
