/*
 * Answers which dictionary row describes a DICOM group and element, and which VR code that row
 * has. The constructors first fill taglist_ and then call buildIndex once, which derives the
 * lookup tables from the row positions. A lookup goes from the group to a run of neighbouring rows
 * and from there, by binary search, to the element. Rows must therefore not be added, removed or
 * moved once the index is built. The order of the rows matters too, since the earlier row or run
 * wins where two claim the same tag or group.
 */
#include "dicom/DICOMDict.h"

#include "dictionary/DictionaryRows.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

// Marks a group that no run covers. A real run can therefore not have the number 65535.
constexpr std::uint16_t noRun = 0xFFFF;

// Characters of a UTF-8 text: every byte that is not a continuation byte starts one.
std::size_t characterCount(std::string_view text) {
    // The top two bits of a continuation byte are 10, which the mask tests. The two bytes C3 A9 of
    // an accented e count as one character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Packs the first two ASCII characters into one number, the first in the low byte: "US" is 0x55
// and 0x53 and gives 0x5355. A text without two of them gives 0.
std::uint16_t vrCodeOfText(std::string_view VR) {
    if (characterCount(VR) < 2) {
        return 0;
    }
    const std::string ascii = DICOMDict::asciiScalars(VR);
    // Checked again after the non-ASCII characters are dropped: an accented letter followed by "S"
    // is two characters but leaves only one.
    if (ascii.size() < 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(ascii[0]) | static_cast<unsigned char>(ascii[1]) << 8);
}

}  // namespace

// Builds the full dictionary on the first call and hands out the same const instance from then on,
// so the rows are loaded once per process.
const DICOMDict& DICOMDict::sharedDictionary() {
    // A function-local static is initialised exactly once; concurrent first callers wait.
    static const DICOMDict shared;
    return shared;
}

DICOMDict::DICOMDict() {
    // Only a capacity that spares reallocations while the tables are appended; it is no limit on
    // the number of rows.
    taglist_.reserve(4067);
    addGroup0002Tags();
    addGroup0004Tags();
    addGroup0008Tags();
    addGroup0010Tags();
    addGroup0012Tags();
    addGroup0014Tags();
    addGroup0018Tags();
    addGroup0020Tags();
    addGroup0022Tags();
    addGroup0024Tags();
    addGroup0028Tags();
    addGroup0032Tags();
    addGroup0038Tags();
    addGroup003ATags();
    addGroup0040Tags();
    addGroup0042Tags();
    addGroup0044Tags();
    addGroup0046Tags();
    addGroup0048Tags();
    addGroup0050Tags();
    addGroup0052Tags();
    addGroup0054Tags();
    addGroup0060Tags();
    addGroup0062Tags();
    addGroup0064Tags();
    addGroup0066Tags();
    addGroup0068Tags();
    addGroup0070Tags();
    addGroup0072Tags();
    addGroup0074Tags();
    addGroup0076Tags();
    addGroup0078Tags();
    addGroup0080Tags();
    addGroup0082Tags();
    addGroup0088Tags();
    addGroup0100Tags();
    addGroup0400Tags();
    addGroup2000Tags();
    addGroup2010Tags();
    addGroup2020Tags();
    addGroup2030Tags();
    addGroup2040Tags();
    addGroup2050Tags();
    addGroup2100Tags();
    addGroup2110Tags();
    addGroup2120Tags();
    addGroup2130Tags();
    addGroup2200Tags();
    addGroup3002Tags();
    addGroup3004Tags();
    addGroup3006Tags();
    addGroup3008Tags();
    addGroup300ATags();
    addGroup300CTags();
    addGroup300ETags();
    addGroup4000Tags();
    addGroup4008Tags();
    addGroups4010And4FFETags();
    addGroups5200To5600Tags();
    addGroup60xxTags();
    addGroups7FE0ToFFFETags();
    // Has to come last, because the index stores positions in taglist_ and knows nothing of rows
    // appended later.
    buildIndex();
}

// Builds a dictionary from the caller's rows alone, under the same rules of order. An empty list
// is allowed: every lookup then finds nothing.
DICOMDict::DICOMDict(std::vector<DICOMTag> rows) : taglist_(std::move(rows)) {
    buildIndex();
}

// This and the methods below each append one static table. Their order of calls in the constructor
// fixes the row positions that indexOfTag returns.
void DICOMDict::addGroup0002Tags() {
    appendRows(group0002Rows());
}
void DICOMDict::addGroup0004Tags() {
    appendRows(group0004Rows());
}
void DICOMDict::addGroup0008Tags() {
    appendRows(group0008Rows());
}
void DICOMDict::addGroup0010Tags() {
    appendRows(group0010Rows());
}
void DICOMDict::addGroup0012Tags() {
    appendRows(group0012Rows());
}
void DICOMDict::addGroup0014Tags() {
    appendRows(group0014Rows());
}
void DICOMDict::addGroup0018Tags() {
    appendRows(group0018Rows());
}
void DICOMDict::addGroup0020Tags() {
    appendRows(group0020Rows());
}
void DICOMDict::addGroup0022Tags() {
    appendRows(group0022Rows());
}
void DICOMDict::addGroup0024Tags() {
    appendRows(group0024Rows());
}
void DICOMDict::addGroup0028Tags() {
    appendRows(group0028Rows());
}
void DICOMDict::addGroup0032Tags() {
    appendRows(group0032Rows());
}
void DICOMDict::addGroup0038Tags() {
    appendRows(group0038Rows());
}
void DICOMDict::addGroup003ATags() {
    appendRows(group003ARows());
}
void DICOMDict::addGroup0040Tags() {
    appendRows(group0040Rows());
}
void DICOMDict::addGroup0042Tags() {
    appendRows(group0042Rows());
}
void DICOMDict::addGroup0044Tags() {
    appendRows(group0044Rows());
}
void DICOMDict::addGroup0046Tags() {
    appendRows(group0046Rows());
}
void DICOMDict::addGroup0048Tags() {
    appendRows(group0048Rows());
}
void DICOMDict::addGroup0050Tags() {
    appendRows(group0050Rows());
}
void DICOMDict::addGroup0052Tags() {
    appendRows(group0052Rows());
}
void DICOMDict::addGroup0054Tags() {
    appendRows(group0054Rows());
}
void DICOMDict::addGroup0060Tags() {
    appendRows(group0060Rows());
}
void DICOMDict::addGroup0062Tags() {
    appendRows(group0062Rows());
}
void DICOMDict::addGroup0064Tags() {
    appendRows(group0064Rows());
}
void DICOMDict::addGroup0066Tags() {
    appendRows(group0066Rows());
}
void DICOMDict::addGroup0068Tags() {
    appendRows(group0068Rows());
}
void DICOMDict::addGroup0070Tags() {
    appendRows(group0070Rows());
}
void DICOMDict::addGroup0072Tags() {
    appendRows(group0072Rows());
}
void DICOMDict::addGroup0074Tags() {
    appendRows(group0074Rows());
}
void DICOMDict::addGroup0076Tags() {
    appendRows(group0076Rows());
}
void DICOMDict::addGroup0078Tags() {
    appendRows(group0078Rows());
}
void DICOMDict::addGroup0080Tags() {
    appendRows(group0080Rows());
}
void DICOMDict::addGroup0082Tags() {
    appendRows(group0082Rows());
}
void DICOMDict::addGroup0088Tags() {
    appendRows(group0088Rows());
}
void DICOMDict::addGroup0100Tags() {
    appendRows(group0100Rows());
}
void DICOMDict::addGroup0400Tags() {
    appendRows(group0400Rows());
}
void DICOMDict::addGroup2000Tags() {
    appendRows(group2000Rows());
}
void DICOMDict::addGroup2010Tags() {
    appendRows(group2010Rows());
}
void DICOMDict::addGroup2020Tags() {
    appendRows(group2020Rows());
}
void DICOMDict::addGroup2030Tags() {
    appendRows(group2030Rows());
}
void DICOMDict::addGroup2040Tags() {
    appendRows(group2040Rows());
}
void DICOMDict::addGroup2050Tags() {
    appendRows(group2050Rows());
}
void DICOMDict::addGroup2100Tags() {
    appendRows(group2100Rows());
}
void DICOMDict::addGroup2110Tags() {
    appendRows(group2110Rows());
}
void DICOMDict::addGroup2120Tags() {
    appendRows(group2120Rows());
}
void DICOMDict::addGroup2130Tags() {
    appendRows(group2130Rows());
}
void DICOMDict::addGroup2200Tags() {
    appendRows(group2200Rows());
}
void DICOMDict::addGroup3002Tags() {
    appendRows(group3002Rows());
}
void DICOMDict::addGroup3004Tags() {
    appendRows(group3004Rows());
}
void DICOMDict::addGroup3006Tags() {
    appendRows(group3006Rows());
}
void DICOMDict::addGroup3008Tags() {
    appendRows(group3008Rows());
}
void DICOMDict::addGroup300ATags() {
    appendRows(group300ARows());
}
void DICOMDict::addGroup300CTags() {
    appendRows(group300CRows());
}
void DICOMDict::addGroup300ETags() {
    appendRows(group300ERows());
}
void DICOMDict::addGroup4000Tags() {
    appendRows(group4000Rows());
}
void DICOMDict::addGroup4008Tags() {
    appendRows(group4008Rows());
}
// A table may hold several groups: buildIndex starts a new run wherever the group key changes, not
// where a table begins.
void DICOMDict::addGroups4010And4FFETags() {
    appendRows(groups4010And4FFERows());
}
void DICOMDict::addGroups5200To5600Tags() {
    appendRows(groups5200To5600Rows());
}
void DICOMDict::addGroup60xxTags() {
    appendRows(group60xxRows());
}
void DICOMDict::addGroups7FE0ToFFFETags() {
    appendRows(groups7FE0ToFFFERows());
}

// Turns the static rows into DICOMTag entries at the end of taglist_, in table order, with VR and
// name copied into strings of their own.
void DICOMDict::appendRows(std::span<const DictionaryRow> rows) {
    for (const DictionaryRow& row : rows) {
        if (row.groupPattern.empty()) {
            taglist_.emplace_back(row.group, row.element, std::string(row.vr), std::string(row.name));
        } else {
            // A row with a pattern stands for a range of groups; buildIndex reads it through
            // groupLow and groupHigh instead of a single group.
            taglist_.emplace_back(row.groupPattern, row.element, std::string(row.vr), std::string(row.name));
        }
    }
}

// Derives all lookup tables from taglist_. It appends to them without clearing, so it may run only
// once per object.
void DICOMDict::buildIndex() {
    // Checked before anything is built, since the casts to 16 bits below would silently cut off a
    // larger position.
    if (taglist_.size() > maxRows) {
        throw std::length_error("dictionary rows do not fit 16-bit run positions");
    }
    for (std::size_t position = 0; position < taglist_.size(); ++position) {
        const DICOMTag& row = taglist_[position];
        // A run is a stretch of neighbouring rows with the same group key. Groups 0008, 0008, 0010
        // make two runs, starting at rows 0 and 2. Rows of one group should stay together: if the
        // group returns after another, it opens a second run.
        if (position == 0 || row.groupKey() != taglist_[position - 1].groupKey()) {
            // A missing group or bound is stored as 0, which the pass over the runs below takes as
            // not set.
            tagGroups_.push_back({row.group.value_or(0), row.groupLow.value_or(0), row.groupHigh.value_or(0),
                                  static_cast<std::uint16_t>(position)});
        }
        // One code per row, at the same position as in taglist_, so that vrCode can use the row's
        // index directly.
        vrCodes_.push_back(vrCodeOfText(row.VR));
    }

    // Later runs first, so that where several runs take a group the first one keeps it.
    runOfGroup_.assign(0x10000, noRun);
    // Tests before it decrements, so the unsigned counter visits 2, 1, 0 for three runs and the
    // body is skipped for none.
    for (std::size_t run = tagGroups_.size(); run-- > 0;) {
        const TagGroup& entry = tagGroups_[run];
        if (entry.group != 0) {
            runOfGroup_[entry.group] = static_cast<std::uint16_t>(run);
        }
        // Both bounds are included, hence the + 1: 0x6000 to 0x60FF fills 256 entries. A run
        // without a range has 0 in both and is passed over.
        if (entry.groupLow < entry.groupHigh) {
            std::fill(runOfGroup_.begin() + entry.groupLow, runOfGroup_.begin() + entry.groupHigh + 1,
                      static_cast<std::uint16_t>(run));
        }
    }

    // Per run, the rows sorted by element; of rows with the same element only the first
    // counts, as in a walk through the run.
    for (std::size_t run = 0; run < tagGroups_.size(); ++run) {
        const std::size_t begin = tagGroups_[run].first;
        // A run ends where the next one starts, and the last one ends with the list.
        const std::size_t end = run + 1 < tagGroups_.size() ? tagGroups_[run + 1].first : taglist_.size();
        const auto runBegin = runElements_.size();
        // The start within runElements_ is kept apart from the row position, because duplicates
        // removed from earlier runs make the two drift apart.
        runElementsBegin_.push_back(static_cast<std::uint32_t>(runBegin));
        for (std::size_t position = begin; position < end; ++position) {
            runElements_.push_back({taglist_[position].item, static_cast<std::uint16_t>(position)});
        }
        // Taken only after the loop, as push_back may reallocate and invalidate earlier iterators.
        const auto first = runElements_.begin() + static_cast<std::ptrdiff_t>(runBegin);
        const auto byElement = [](const ElementEntry& a, const ElementEntry& b) { return a.element < b.element; };
        // The sort must be stable: rows with equal elements keep their order, so that unique
        // leaves the earliest. Elements 0010, 0008, 0010 at rows 5, 6, 7 end as 0008 at row 6 and
        // 0010 at row 5.
        std::stable_sort(first, runElements_.end(), byElement);
        const auto sameElement = [](const ElementEntry& a, const ElementEntry& b) { return a.element == b.element; };
        runElements_.erase(std::unique(first, runElements_.end(), sameElement), runElements_.end());
    }
    // One closing entry, so that the last run also finds its end at run + 1. Runs of 3 and 2
    // elements give 0, 3, 5.
    runElementsBegin_.push_back(static_cast<std::uint32_t>(runElements_.size()));
}

// Returns the position of the tag's row in taglist_, or -1 when there is none. Only the one run
// that holds the group is searched.
int DICOMDict::indexOfTag(std::uint16_t group, std::uint16_t element) const {
    if (tagGroups_.empty()) {
        return -1;
    }
    // The table has 65,536 entries, so every 16-bit group is a valid index.
    const std::uint16_t run = runOfGroup_[group];
    if (run == noRun) {
        return -1;
    }
    const auto begin = runElements_.begin() + runElementsBegin_[run];
    const auto end = runElements_.begin() + runElementsBegin_[run + 1];
    const auto found = std::lower_bound(begin, end, element,
                                        [](const ElementEntry& entry, std::uint16_t e) { return entry.element < e; });
    // lower_bound stops at the first element not below the one sought, which may be a larger one:
    // among 0010 and 0020, a search for 0015 lands on 0020 and is refused.
    if (found == end || found->element != element) {
        return -1;
    }
    return found->row;
}

// 0 stands both for an unknown tag and for a row whose VR text has no two ASCII characters; a
// caller that must tell them apart needs indexOfTag.
std::uint16_t DICOMDict::vrCode(std::uint16_t group, std::uint16_t element) const {
    const int index = indexOfTag(group, element);
    return index < 0 ? 0 : vrCodes_[static_cast<std::size_t>(index)];
}

// Drops every byte from 0x80 up. In UTF-8 all bytes of a non-ASCII character lie there, so such a
// character vanishes whole and its neighbours move together.
std::string DICOMDict::asciiScalars(std::string_view text) {
    std::string ascii;
    std::copy_if(text.begin(), text.end(), std::back_inserter(ascii),
                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii;
}
