/*
 * Picks one frame's bytes, as a view where they lie together and as an owned joined copy where
 * they are split.
 */
#include "viewer/core/EncapsulatedFrame.h"

#include "dicom/ByteRange.h"
#include "dicom/FrameSplitter.h"
#include "dicom/ImgFile.h"

#include <algorithm>
#include <cstddef>

EncapsulatedFrame::EncapsulatedFrame(const ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                                     std::optional<std::uint32_t> length, std::int64_t frame) {
    if (file.pixelFragments.empty()) {
        // Nothing to split: the caller's window, cut to the bytes present.
        const auto present =
            offset >= 0 && static_cast<std::uint64_t>(offset) < data.size()
                ? std::min<std::uint64_t>(length.value_or(0), data.size() - static_cast<std::uint64_t>(offset))
                : 0;
        // Of 100 bytes, offset 90 with length 20 leaves 10; a missing length leaves none.
        bytes_ = byteRange(data, offset, present).value_or(std::span<const std::uint8_t>{});
        return;
    }
    const FrameSplitter frames(data, file);
    // Frames 0 and 1 both give index 0, frame 3 gives index 2.
    const auto index = static_cast<std::size_t>(std::max<std::int64_t>(frame - 1, 0));
    if (index >= frames.count()) {
        return;
    }
    const auto& fragments = frames.fragments(index);
    // A single fragment is not copied, so the caller's data must outlive this object.
    if (fragments.size() == 1) {
        bytes_ = fragments.front();
        return;
    }
    joined_ = frames.joined(index);
    // The view points into joined_, which must not change afterwards.
    bytes_ = joined_;
}

std::span<const std::uint8_t> EncapsulatedFrame::stream() const {
    constexpr std::uint8_t soi[] = {0xFF, 0xD8};
    // Without a marker the search returns the end, which makes the subspan empty.
    const auto found = std::search(bytes_.begin(), bytes_.end(), std::begin(soi), std::end(soi));
    return bytes_.subspan(static_cast<std::size_t>(found - bytes_.begin()));
}
