#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The bytes at [offset, offset + length) of a buffer, or nothing when they do not lie wholly
// inside it. Every read of a file's bytes by position goes through here: the reader's, the
// rewrite's and the pixel core's. A negative length passed in arrives as a huge one and is
// refused like any other that runs past the end.
inline std::optional<std::span<const std::uint8_t>> byteRange(std::span<const std::uint8_t> bytes, std::int64_t offset,
                                                              std::uint64_t length) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
        length > bytes.size() - static_cast<std::uint64_t>(offset)) {
        return std::nullopt;
    }
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}
