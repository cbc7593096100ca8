/*
 * Computes where a file goes from texts and paths alone, without touching the file system. Names
 * from outside pass through one cleaning step before they become path pieces, so a separator
 * within a name cannot add a level. The location beneath the destination is the preserved
 * sub-folders, if any, followed by the patient's folder.
 */
#include "anonymizer/OutputLocation.h"

#include "anonymizer/PatientNaming.h"

#include <cstdio>

namespace {

// NAME_MAX of the common Linux file systems, in bytes.
constexpr std::size_t maxNameBytes = 255;

}  // namespace

std::string OutputLocation::safeFolderName(std::string_view name) {
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // "A/B" becomes "A_B". Bytes from 0x80 up stay, so UTF-8 letters survive.
        safe.push_back(c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c);
    }
    if (safe == "." || safe == "..") {
        safe.assign(safe.size(), '_');
    }
    if (safe.size() > maxNameBytes) {
        // If a three-byte character begins at byte 254, byte 255 is a continuation byte, so the
        // cut steps back to 254 and drops the character whole.
        std::size_t cut = maxNameBytes;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        safe.resize(cut);
    }
    return safe;
}

std::filesystem::path OutputLocation::subFolderPath(const std::filesystem::path& source,
                                                    const std::filesystem::path& file) {
    // For source /in and file /in/a/b/x.dcm this gives a/b. A file directly in the source gives
    // ".", which the loop drops, and a ".." from a file outside it turns into "__".
    const std::filesystem::path relative =
        file.lexically_normal().parent_path().lexically_relative(source.lexically_normal());
    std::filesystem::path result;
    for (const auto& piece : relative) {
        const std::string name = safeFolderName(piece.string());
        if (!name.empty() && piece != ".") {
            result /= name;
        }
    }
    return result;
}

std::filesystem::path OutputLocation::folder(const std::filesystem::path& destination,
                                             const std::optional<std::filesystem::path>& subFolders,
                                             std::string_view anonName) {
    std::filesystem::path folder = destination;
    if (subFolders) {
        folder /= *subFolders;
    }
    const std::string name = folderName(anonName);
    // Appending an empty name would leave a trailing separator on the path.
    if (!name.empty()) {
        folder /= name;
    }
    return folder;
}

std::string OutputLocation::folderName(std::string_view anonName) {
    // Trimming comes first, so a name padded to even length shares its folder with the unpadded
    // one.
    return safeFolderName(PatientNaming::trimmed(anonName));
}

std::optional<std::filesystem::path> OutputLocation::preservedSource(const RunSettings& settings) {
    return settings.preserveFolders ? settings.fileURL : std::nullopt;
}

std::filesystem::path OutputLocation::below(const std::optional<std::filesystem::path>& preservedSource,
                                            const std::filesystem::path& file, std::string_view anonName) {
    // An empty destination makes the result relative.
    return folder({}, preservedSource ? std::optional(subFolderPath(*preservedSource, file)) : std::nullopt,
                  anonName);
}

std::string OutputLocation::fileName(std::int64_t seriesCounter, std::int64_t index) {
    char text[64];
    // Four digits are a minimum: 12345 is written whole. Two 64-bit numbers take at most 20
    // characters each, so the buffer holds any pair.
    std::snprintf(text, sizeof text, "%04lld-%04lld.dcm", static_cast<long long>(seriesCounter),
                  static_cast<long long>(index + 1));
    return text;
}
