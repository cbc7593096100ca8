#pragma once

#include "anonymizer/RunSettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where a rewritten file is saved: the destination, the source's sub-folder path
// when folders are preserved, then a folder named after the new patient name.
class OutputLocation {
public:
    // One folder name from outside text (the portal's reply, the user's text, the
    // source tree): path syntax cannot make it reach outside its parent. Empty
    // when the text gives no name.
    static std::string safeFolderName(std::string_view name);

    // The folders from the source folder down to the file's folder, each made safe.
    static std::filesystem::path subFolderPath(const std::filesystem::path& source, const std::filesystem::path& file);

    static std::filesystem::path folder(const std::filesystem::path& destination,
                                        const std::optional<std::filesystem::path>& subFolders,
                                        std::string_view anonName);

    // The patient folder's own name for a new name (as shown, UTF-8): empty when the files go
    // loose into the folder above.
    static std::string folderName(std::string_view anonName);

    // The source folder whose sub-folders the saved files keep: absent unless they are preserved.
    static std::optional<std::filesystem::path> preservedSource(const RunSettings& settings);

    // Where beneath the destination a file is saved: the run and the check before it both ask
    // here, so they name the same folders.
    static std::filesystem::path below(const std::optional<std::filesystem::path>& preservedSource,
                                       const std::filesystem::path& file, std::string_view anonName);

    // The series counter and the file's position from 1, each at least four
    // digits: 0003-0012.dcm.
    static std::string fileName(std::int64_t seriesCounter, std::int64_t index);
};
