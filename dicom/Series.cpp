/*
 * Files images into a series and answers position and selection queries over them. addFile widens
 * the instance number range, then asks indexOfInstance whether the image is already held. A match
 * only adds the path to the held record's duplicates; otherwise the file goes to the end of
 * FileList.
 */
#include "dicom/Series.h"

#include "platform/SystemLog.h"

#include <algorithm>
#include <utility>

Series::Series(std::string UID, std::string modality) : UID(std::move(UID)), modality(std::move(modality)) {}

std::int64_t Series::indexOfImage(const ImageRef& image) const {
    const auto found =
        std::find_if(FileList.begin(), FileList.end(), [&](const auto& held) { return held->url == image.file; });
    return found == FileList.end() ? -1 : static_cast<std::int64_t>(found - FileList.begin());
}

std::int64_t Series::indexOfInstance(const std::string& sopInstanceUID) const {
    if (sopInstanceUID.empty()) {
        return -1;
    }
    const auto found = std::find_if(FileList.begin(), FileList.end(),
                                    [&](const auto& held) { return held->sopInstanceUID == sopInstanceUID; });
    return found == FileList.end() ? -1 : static_cast<std::int64_t>(found - FileList.begin());
}

// Instance numbers do not tell images apart: two images may share one, a file may lack it, and
// a multi-frame file's frames are numbered too. Only the SOP Instance UID names one image.
IndexAdded Series::addFile(const std::shared_ptr<ImgFile>& file) {
    // Runs before the duplicate check, so a duplicate's number widens the range too. From the
    // initial 0 and 999999999, numbers 5 then 3 give maxseq 5 and minseq 3.
    if (file->seq) {
        maxseq = std::max(maxseq, *file->seq);
        minseq = std::min(minseq, *file->seq);
    }
    // A file without a UID gets -1 here and is therefore always appended.
    const auto index = indexOfInstance(file->sopInstanceUID);
    if (index >= 0) {
        ++dupFileCount;
        const std::string number = file->seq ? std::to_string(*file->seq) : file->sopInstanceUID;
        systemLog("duplicate file " + number + " (#" + std::to_string(dupFileCount) + ") for series " + UID);
        FileList[static_cast<std::size_t>(index)]->duplicates.push_back(file->url);
        // The index is that of the record already held; false tells the caller nothing was
        // appended.
        return {index, false};
    }
    FileList.push_back(file);
    return {static_cast<std::int64_t>(FileList.size()) - 1, true};
}

SelectState Series::selectionState() const {
    const auto selected =
        std::count_if(FileList.begin(), FileList.end(), [](const auto& file) { return file->selectedForAnonymize; });
    // Tested before the zero case, so an empty series (0 of 0) counts as allSelected.
    if (selected == static_cast<std::ptrdiff_t>(FileList.size())) {
        return SelectState::allSelected;
    }
    return selected == 0 ? SelectState::noneSelected : SelectState::someSelected;
}

void Series::removeEraser() {
    if (!erasers.empty()) {
        erasers.pop_back();
    }
}
