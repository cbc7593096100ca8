#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The bytes at [offset, offset + length) of a buffer, or nothing when they do
// not lie wholly inside it. Every read of a source file's bytes goes through here.
inline std::optional<std::span<const std::uint8_t>> byteRange(std::span<const std::uint8_t> bytes, std::int64_t offset,
                                                              std::int64_t length) {
    if (offset < 0 || length < 0 || offset > static_cast<std::int64_t>(bytes.size()) ||
        length > static_cast<std::int64_t>(bytes.size()) - offset) {
        return std::nullopt;
    }
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}
