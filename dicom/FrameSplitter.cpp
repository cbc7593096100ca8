#include "dicom/FrameSplitter.h"

#include "dicom/ByteRange.h"
#include "dicom/ImgFile.h"

#include <algorithm>
#include <optional>

namespace {

using Bytes = std::span<const std::uint8_t>;

// The index in the fragment list of each frame's first fragment.
using FrameStarts = std::vector<std::size_t>;

std::uint32_t littleEndian32(Bytes bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// A JPEG stream opens with its SOI marker (T.81 B.1.1.3); the entropy-coded data after it
// cannot hold FF D8, so a fragment that begins with it begins a frame.
bool startsJpegStream(Bytes fragment) {
    return fragment.size() >= 2 && fragment[0] == 0xFF && fragment[1] == 0xD8;
}

// The Basic Offset Table: one 32-bit little-endian offset per frame, counted from the first
// byte of the first fragment's item tag (PS3.5 A.4, Table A.4-1). Taken only when it is
// consistent: one entry per frame, the first 0, each on an item tag and past the one before.
// An empty table says nothing.
std::optional<FrameStarts> fromOffsetTable(Bytes file, const ImgFile& imgFile, std::size_t frames) {
    const auto& table = imgFile.basicOffsetTable;
    if (!table || table->length != 4 * frames) {
        return std::nullopt;
    }
    const auto entries = byteRange(file, table->offset, table->length);
    if (!entries) {
        return std::nullopt;
    }
    const auto& fragments = imgFile.pixelFragments;
    const std::int64_t base = fragments.front().offset - 8;
    FrameStarts starts;
    std::size_t next = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int64_t itemTag = base + littleEndian32(entries->subspan(4 * f, 4));
        while (next < fragments.size() && fragments[next].offset - 8 < itemTag) {
            ++next;
        }
        if (next == fragments.size() || fragments[next].offset - 8 != itemTag) {
            return std::nullopt;
        }
        starts.push_back(next++);
    }
    if (starts.front() != 0) {
        return std::nullopt;
    }
    return starts;
}

std::optional<FrameStarts> fromFragmentCount(std::size_t fragmentCount, std::size_t frames) {
    if (fragmentCount != frames) {
        return std::nullopt;
    }
    FrameStarts starts(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        starts[f] = f;
    }
    return starts;
}

std::optional<FrameStarts> fromStartMarkers(const std::vector<Bytes>& fragments, std::size_t frames) {
    FrameStarts starts;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        if (startsJpegStream(fragments[i])) {
            starts.push_back(i);
        }
    }
    if (starts.size() != frames || starts.front() != 0) {
        return std::nullopt;
    }
    return starts;
}

}  // namespace

FrameSplitter::FrameSplitter(std::span<const std::uint8_t> file, const ImgFile& imgFile) {
    const auto& fragments = imgFile.pixelFragments;
    if (fragments.empty()) {
        error_ = "the pixel data holds no fragment";
        return;
    }
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(imgFile.numFrames.value_or(1), 1));
    if (fragments.size() < frames) {
        error_ = "the pixel data holds fewer fragments than frames";
        return;
    }
    std::vector<Bytes> parts;
    parts.reserve(fragments.size());
    for (const auto& fragment : fragments) {
        const auto part = byteRange(file, fragment.offset, fragment.length);
        if (!part) {
            error_ = "a fragment of the pixel data runs past the end of the file";
            return;
        }
        parts.push_back(*part);
    }
    // A single frame is every fragment, however many there are (PS3.5 A.4).
    std::optional<FrameStarts> starts =
        frames == 1 ? std::optional<FrameStarts>(FrameStarts{0}) : fromOffsetTable(file, imgFile, frames);
    if (!starts) {
        starts = fromFragmentCount(parts.size(), frames);
    }
    if (!starts) {
        starts = fromStartMarkers(parts, frames);
    }
    if (!starts) {
        error_ = "the fragments of the pixel data cannot be told apart into frames";
        return;
    }
    fragments_ = std::move(parts);
    starts_ = std::move(*starts);
}

std::span<const std::span<const std::uint8_t>> FrameSplitter::fragments(std::size_t index) const {
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : fragments_.size();
    return std::span(fragments_).subspan(starts_.at(index), end - starts_.at(index));
}

std::vector<std::uint8_t> FrameSplitter::joined(std::size_t index) const {
    std::vector<std::uint8_t> stream;
    for (const auto& fragment : fragments(index)) {
        stream.insert(stream.end(), fragment.begin(), fragment.end());
    }
    return stream;
}
