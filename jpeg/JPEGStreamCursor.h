#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The read position in one JPEG stream, shared by the decoder and its segment readers so that
// the decoder continues where a reader stopped. Every read of a stream byte goes through
// require(), which throws the caller's error type for a read at or past the end.
class JPEGStreamCursor {
public:
    explicit JPEGStreamCursor(std::span<const std::uint8_t> buffer) : buffer(buffer) {}

    template <class Error>
    void require(std::size_t count) const {
        if (pos > buffer.size() || buffer.size() - pos < count) {
            throw Error("read past the end of the JPEG stream");
        }
    }

    template <class Error>
    std::uint8_t readByte() {
        require<Error>(1);
        return buffer[pos++];
    }

    template <class Error>
    std::uint16_t readUInt16() {
        require<Error>(2);
        const auto value = static_cast<std::uint16_t>((buffer[pos] << 8) | buffer[pos + 1]);
        pos += 2;
        return value;
    }

    // Passes over bytes without reading them; a skip past the end fails at the next read.
    void skip(std::size_t count) { pos += count; }

    std::span<const std::uint8_t> buffer;
    std::size_t pos = 0;
};
