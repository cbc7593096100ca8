#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A folder beneath the destination, opened one name at a time from the destination down and
// created where missing. Nothing in the way is followed: a link, a file or anything else that is
// not a folder at one of the names stops the opening, so what the run saves stays beneath the
// destination the user chose, whatever others put in a shared one.
class OutputFolder {
public:
    struct Opening;

    // The destination itself is the user's choice and is entered as it is, link or not.
    static Opening open(const std::filesystem::path& destination, const std::filesystem::path& below);

    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    ~OutputFolder();

    // The open descriptor, for the *at() calls that work beneath it.
    int descriptor() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    OutputFolder(int fd, std::filesystem::path path);

    int fd_ = -1;
    std::filesystem::path path_;
};

struct OutputFolder::Opening {
    std::optional<OutputFolder> folder;
    // When it could not be opened: the path that stopped it and why (the system's words).
    std::filesystem::path failedAt;
    std::string failure;
    // Something other than a folder (a link, a file) stands at failedAt and was left as it was.
    bool inTheWay = false;
};
