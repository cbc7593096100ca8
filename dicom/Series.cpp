#include "dicom/Series.h"

#include "platform/SystemLog.h"

#include <algorithm>
#include <utility>

Series::Series(std::string UID, std::string modality) : UID(std::move(UID)), modality(std::move(modality)) {}

std::int64_t Series::indexOfFile(std::int64_t seq) const {
    if (!FileList.empty() && !FileList.front()->frameList.empty()) {
        return 0;
    }
    std::int64_t match = -1;
    for (std::size_t position = 0; position < FileList.size(); ++position) {
        const auto& fileSeq = FileList[position]->seq;
        const auto numbered = static_cast<std::int64_t>(position) + 1;
        if ((fileSeq && *fileSeq == seq) || (!fileSeq && numbered == seq)) {
            match = static_cast<std::int64_t>(position);
        }
    }
    return match;
}

IndexAdded Series::addFile(const std::shared_ptr<ImgFile>& file) {
    IndexAdded result;
    if (file->seq) {
        const auto seq = *file->seq;
        maxseq = std::max(maxseq, seq);
        minseq = std::min(minseq, seq);
        const auto index = indexOfFile(seq);
        if (index >= 0) {
            const bool sameNumber =
                std::any_of(FileList.begin(), FileList.end(), [&](const auto& held) { return held->seq == seq; });
            if (FileList.front()->frameList.empty() && sameNumber) {
                ++dupFileCount;
                systemLog("duplicate file " + std::to_string(seq) + " (#" + std::to_string(dupFileCount) +
                          ") for series " + UID);
            }
            return {index, false};
        }
    }
    FileList.push_back(file);
    result.index = static_cast<std::int64_t>(FileList.size()) - 1;
    result.added = true;
    return result;
}

SelectState Series::selectionState() const {
    const auto selected =
        std::count_if(FileList.begin(), FileList.end(), [](const auto& file) { return file->selectedForAnonymize; });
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
