#include "viewer/core/EncapsulatedFrame.h"

#include "dicom/ImgFile.h"

#include <algorithm>
#include <cstddef>

namespace {

using Bytes = std::span<const std::uint8_t>;

// The one bounds check every read of the file's bytes goes through: the part of
// [offset, offset + length) that lies inside the data.
Bytes slice(Bytes data, std::int64_t offset, std::uint64_t length) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size()) {
        return {};
    }
    const auto start = static_cast<std::size_t>(offset);
    return data.subspan(start, static_cast<std::size_t>(std::min<std::uint64_t>(length, data.size() - start)));
}

bool startsWithSOI(Bytes bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Positions [first, last) in the fragment list of the frame, or nothing when the file does
// not say which fragments belong to it.
struct FragmentRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

// Basic Offset Table: one 32-bit little-endian offset per frame, counted from the first byte
// of the first fragment's item tag (PS3.5 A.4, Table A.4-1).
std::optional<FragmentRange> fromOffsetTable(const ImgFile& file, Bytes data, std::size_t frames, std::size_t index) {
    if (!file.basicOffsetTable || file.basicOffsetTable->length < 4 * frames) {
        return std::nullopt;
    }
    const Bytes table = slice(data, file.basicOffsetTable->offset, 4ULL * frames);
    if (table.size() != 4 * frames) {
        return std::nullopt;
    }
    const auto entry = [&table](std::size_t k) {
        return static_cast<std::int64_t>(table[4 * k] | (table[4 * k + 1] << 8) | (table[4 * k + 2] << 16) |
                                         (static_cast<std::uint32_t>(table[4 * k + 3]) << 24));
    };
    const auto& fragments = file.pixelFragments;
    const std::int64_t base = fragments.front().offset - 8;
    const std::int64_t begin = entry(index);
    const std::int64_t end = index + 1 < frames ? entry(index + 1) : INT64_MAX;
    if (end <= begin) {
        return std::nullopt;
    }
    FragmentRange range{fragments.size(), fragments.size()};
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const std::int64_t itemStart = fragments[i].offset - 8 - base;
        if (itemStart >= begin && range.first == fragments.size()) {
            range.first = i;
        }
        if (itemStart >= end) {
            range.last = i;
            break;
        }
    }
    if (range.first >= range.last || fragments[range.first].offset - 8 - base != begin) {
        return std::nullopt;
    }
    return range;
}

// Without a usable table: one fragment per frame when the counts agree, else a new frame at
// each fragment that starts with SOI when that gives the right count.
std::optional<FragmentRange> fromFragments(const ImgFile& file, Bytes data, std::size_t frames, std::size_t index) {
    const auto& fragments = file.pixelFragments;
    if (fragments.size() == frames) {
        return FragmentRange{index, index + 1};
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        if (i == 0 || startsWithSOI(slice(data, fragments[i].offset, fragments[i].length))) {
            starts.push_back(i);
        }
    }
    if (starts.size() != frames) {
        return std::nullopt;
    }
    return FragmentRange{starts[index], index + 1 < frames ? starts[index + 1] : fragments.size()};
}

}  // namespace

EncapsulatedFrame::EncapsulatedFrame(const ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                                     std::optional<std::uint32_t> length, std::int64_t frame) {
    const auto& fragments = file.pixelFragments;
    if (fragments.empty()) {
        bytes_ = slice(data, offset, length.value_or(0));
        return;
    }
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(file.numFrames.value_or(1), 1));
    const auto index = static_cast<std::size_t>(std::max<std::int64_t>(frame - 1, 0));
    std::optional<FragmentRange> range;
    if (index >= frames) {
        return;
    }
    if (frames == 1) {
        range = FragmentRange{0, fragments.size()};
    } else {
        range = fromOffsetTable(file, data, frames, index);
        if (!range) {
            range = fromFragments(file, data, frames, index);
        }
    }
    if (!range) {
        return;
    }
    if (range->last - range->first == 1) {
        const auto& fragment = fragments[range->first];
        bytes_ = slice(data, fragment.offset, fragment.length);
        return;
    }
    for (std::size_t i = range->first; i < range->last; ++i) {
        const Bytes part = slice(data, fragments[i].offset, fragments[i].length);
        joined_.insert(joined_.end(), part.begin(), part.end());
    }
    bytes_ = joined_;
}

std::span<const std::uint8_t> EncapsulatedFrame::stream() const {
    constexpr std::uint8_t soi[] = {0xFF, 0xD8};
    const auto found = std::search(bytes_.begin(), bytes_.end(), std::begin(soi), std::end(soi));
    return bytes_.subspan(static_cast<std::size_t>(found - bytes_.begin()));
}
