/*
 * Turns a mount table, one mount per line, into entries of mount point, source and id. read()
 * passes each line to parseLine(), which splits it at spaces first and unescapes the paths
 * afterwards, so an escaped space cannot break a field in two.
 */
#include "dicom/MountTable.h"

#include <fstream>

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find(' ', start);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        // A run of spaces yields no empty field, which would shift the positions parseLine()
        // counts on.
        if (stop > start) {
            fields.push_back(line.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return fields;
}

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

}  // namespace

std::string MountTable::unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash, otherwise it is copied as it stands.
        // "\040" gives 0*64 + 4*8 + 0 = 32, a space.
        const bool escape = field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) &&
                            isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3]);
        if (!escape) {
            text.push_back(field[i]);
            continue;
        }
        const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
        text.push_back(static_cast<char>(value));
        i += 3;
    }
    return text;
}

// Fields: id, parent, major:minor, root, mount point, options, optional fields...,
// "-", file-system type, mount source, super options (proc(5)).
std::optional<MountEntry> MountTable::parseLine(std::string_view line) {
    const std::vector<std::string_view> fields = splitFields(line);
    constexpr size_t mountPointField = 4;
    constexpr size_t firstOptionalField = 6;
    // The number of optional fields varies, so the "-" is searched for. Finding it at index 6 or
    // later also proves that fields 0 and 4 exist.
    for (size_t i = firstOptionalField; i < fields.size(); ++i) {
        if (fields[i] != "-") {
            continue;
        }
        if (i + 2 >= fields.size()) {
            return std::nullopt;
        }
        return MountEntry{unescape(fields[mountPointField]), unescape(fields[i + 2]), std::string(fields[0])};
    }
    return std::nullopt;
}

std::optional<std::vector<MountEntry>> MountTable::read(const std::filesystem::path& path) {
    std::ifstream stream(path);
    if (!stream) {
        return std::nullopt;
    }
    std::vector<MountEntry> entries;
    std::string line;
    while (std::getline(stream, line)) {
        // A malformed line is skipped; only a file that cannot be opened gives nullopt.
        if (auto entry = parseLine(line)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}
