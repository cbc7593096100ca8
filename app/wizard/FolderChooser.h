#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The one-folder open panel of the source and destination pages. It is free-standing and
// returns at once; the completion runs on the main thread when the user closes it, with the
// chosen folder, or absent when the panel was cancelled.
class FolderChooser {
public:
    FolderChooser() = delete;

    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    static void chooseFolder(bool canCreateDirectories, Completion completion);

    // The folder's name as the pages show it: its last component, also with a final separator;
    // the root is shown as itself ("/").
    static std::string folderName(const std::filesystem::path& folder);
};
