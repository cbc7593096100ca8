#pragma once

#include "dicom/DICOMTag.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct DictionaryRow;

// The DICOM data dictionary: every known element's VR text and name, in table order, with
// an index of the runs of rows that share a group. One shared instance, built on first use
// and read-only afterwards, so look-ups need no lock.
class DICOMDict {
public:
    // A run of consecutive rows with the same group key. `group` is 0 for a repeating
    // group, `groupLow` and `groupHigh` are 0 for a single group.
    struct TagGroup {
        std::uint16_t group = 0;
        std::uint16_t groupLow = 0;
        std::uint16_t groupHigh = 0;
        std::uint16_t first = 0;  // position in taglist of the run's first row
    };

    // Run positions are 16 bits wide.
    static constexpr std::size_t maxRows = 0xFFFF;

    // The whole table, built once under a once-only guard on the first call from any thread.
    static const DICOMDict& sharedDictionary();

    // A dictionary of the given rows, indexed as the shared one is. Throws
    // std::length_error beyond maxRows.
    explicit DICOMDict(std::vector<DICOMTag> rows);

    DICOMDict(const DICOMDict&) = delete;
    DICOMDict& operator=(const DICOMDict&) = delete;

    const std::vector<DICOMTag>& taglist() const { return taglist_; }
    const std::vector<TagGroup>& tagGroups() const { return tagGroups_; }

    // The position in taglist of the element's row, or -1 when the dictionary does not hold
    // it. The row is searched only in the first run whose group or range holds the group,
    // and the first row of that run with the element wins.
    int indexOfTag(std::uint16_t group, std::uint16_t element) const;

    // The element's VR code (first letter in the low byte), or 0 when the dictionary does
    // not hold it or its VR text has fewer than two letters. "US or SS" gives US.
    std::uint16_t vrCode(std::uint16_t group, std::uint16_t element) const;

    // The ASCII characters of a UTF-8 text, in order; every other character is skipped.
    static std::string asciiScalars(std::string_view text);

private:
    struct ElementEntry {
        std::uint16_t element = 0;
        std::uint16_t row = 0;
    };

    DICOMDict();

    void addGroup0002Tags();
    void addGroup0004Tags();
    void addGroup0008Tags();
    void addGroup0010Tags();
    void addGroup0012Tags();
    void addGroup0014Tags();
    void addGroup0018Tags();
    void addGroup0020Tags();
    void addGroup0022Tags();
    void addGroup0024Tags();
    void addGroup0028Tags();
    void addGroup0032Tags();
    void addGroup0038Tags();
    void addGroup003ATags();
    void addGroup0040Tags();
    void addGroup0042Tags();
    void addGroup0044Tags();
    void addGroup0046Tags();
    void addGroup0048Tags();
    void addGroup0050Tags();
    void addGroup0052Tags();
    void addGroup0054Tags();
    void addGroup0060Tags();
    void addGroup0062Tags();
    void addGroup0064Tags();
    void addGroup0066Tags();
    void addGroup0068Tags();
    void addGroup0070Tags();
    void addGroup0072Tags();
    void addGroup0074Tags();
    void addGroup0076Tags();
    void addGroup0078Tags();
    void addGroup0080Tags();
    void addGroup0082Tags();
    void addGroup0088Tags();
    void addGroup0100Tags();
    void addGroup0400Tags();
    void addGroup2000Tags();
    void addGroup2010Tags();
    void addGroup2020Tags();
    void addGroup2030Tags();
    void addGroup2040Tags();
    void addGroup2050Tags();
    void addGroup2100Tags();
    void addGroup2110Tags();
    void addGroup2120Tags();
    void addGroup2130Tags();
    void addGroup2200Tags();
    void addGroup3002Tags();
    void addGroup3004Tags();
    void addGroup3006Tags();
    void addGroup3008Tags();
    void addGroup300ATags();
    void addGroup300CTags();
    void addGroup300ETags();
    void addGroup4000Tags();
    void addGroup4008Tags();
    void addGroups4010And4FFETags();
    void addGroups5200To5600Tags();
    void addGroup60xxTags();
    void addGroups7FE0ToFFFETags();

    void appendRows(std::span<const DictionaryRow> rows);
    void buildIndex();

    std::vector<DICOMTag> taglist_;
    std::vector<TagGroup> tagGroups_;

    // Look-up index, derived from the runs so that it gives exactly the run search's
    // results: the run each group finds, each run's first row per element sorted by
    // element, and each row's VR code.
    std::vector<std::uint16_t> runOfGroup_;
    std::vector<std::uint32_t> runElementsBegin_;
    std::vector<ElementEntry> runElements_;
    std::vector<std::uint16_t> vrCodes_;
};
