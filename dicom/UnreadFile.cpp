/*
 * Turns a list of unread entries into a short count for display, splitting it into folders and
 * files by the folder flag.
 */
#include "dicom/UnreadFile.h"

#include <algorithm>

std::string UnreadFile::countText(const std::vector<UnreadFile>& unread) {
    const auto folders =
        static_cast<std::size_t>(std::count_if(unread.begin(), unread.end(), [](const UnreadFile& entry) {
            return entry.folder;
        }));
    const std::size_t files = unread.size() - folders;
    const std::string fileText = std::to_string(files) + (files == 1 ? " file" : " files");
    const std::string folderText = std::to_string(folders) + (folders == 1 ? " folder" : " folders");
    // Tested first, so an empty list reads "0 files".
    if (folders == 0) {
        return fileText;
    }
    return files == 0 ? folderText : fileText + " and " + folderText;
}
