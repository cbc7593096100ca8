#pragma once

#include "jpeg/HuffmanTable.h"
#include "jpeg/JPEGEntropyReader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// A fast stand-in for JPEGEntropyReader over entropy-coded data that holds no marker.
//
// The reader fetches one byte at a time and keeps at most 16 unconsumed bits; as long as no
// marker is in play, its bit buffer is always the last `count` bits fetched, and which bits a
// code or a difference takes does not depend on when bytes are fetched. So this window reads
// ahead 64 bits at a time, decodes from them, and only counts what the reader would have
// fetched (its bit count, one integer) so that finish() can hand the exact reader state back.
// Codes the plain model does not cover are refused and left to the reader (see
// nextDifference).
class JPEGBitWindow {
public:
    // Codes whose code and difference bits fit in the next 11 bits, decoded ahead per 11-bit
    // prefix: the difference in bits 16-31, the code length in bits 5-9 (0: not covered) and
    // the category in bits 0-4.
    using PrefixTable = std::array<std::uint32_t, 2048>;

    static void buildPrefixTable(const HuffmanLookupTable& table, PrefixTable& prefixes) {
        for (std::uint32_t prefix = 0; prefix < prefixes.size(); ++prefix) {
            const std::uint32_t entry = table[prefix >> 3];
            const std::uint32_t length = entry >> 8;
            const std::uint32_t category = entry & 0xFF;
            prefixes[prefix] = 0;
            if ((entry & HuffmanTable::MSB) != 0 || length < 1 || length > 8 || length + category > 11) {
                continue;
            }
            std::int32_t value =
                static_cast<std::int32_t>((prefix >> (11 - length - category)) & ((1U << category) - 1));
            if (category > 0 && value < (1 << (category - 1))) {
                value -= (1 << category) - 1;
            }
            prefixes[prefix] = (static_cast<std::uint32_t>(value) << 16) | (length << 5) | category;
        }
    }

    // Whether the reader is in the state this window models: 0 to 16 unconsumed bits and no
    // higher bits in the buffer.
    static bool canStart(const JPEGEntropyReader& reader) {
        return reader.markerIndex == 0 && reader.count >= 0 && reader.count <= 16 &&
               (reader.buffer >> reader.count) == 0;
    }

    // The caller guarantees that no byte from reader.pos up to 8 bytes past the last one the
    // decoded codes use is a marker or beyond the stream (see JPEGEntropyReader::cleanEnd).
    explicit JPEGBitWindow(const JPEGEntropyReader& reader)
        : data(reader.data),
          startPos(reader.pos),
          readPos(reader.pos),
          startBuffer(reader.buffer),
          count(reader.count),
          bits(reader.count) {
        window = bits == 0 ? 0 : static_cast<std::uint64_t>(reader.buffer) << (64 - bits);
    }

    // Decodes one category and its difference bits, as nextHuffmanCategory followed by
    // nextDifferenceBits would. Returns false, with nothing consumed, for a code this window
    // does not model (no code at all, a category above 16, a malformed second-level entry).
    [[gnu::always_inline]] bool nextDifference(const HuffmanLookupTable& table, const PrefixTable& prefixes,
                                               std::int64_t reference, std::int64_t& difference) {
        if (bits < 32) {
            refill();
        }
        const std::uint32_t prefix = prefixes[window >> 53];
        if (prefix != 0) [[likely]] {
            const std::int64_t length = (prefix >> 5) & 31;
            const std::int64_t category = prefix & 31;
            window <<= length + category;
            bits -= length + category;
            const std::int64_t fetches = count < 8;
            std::int64_t unconsumed = count - 8 * (1 - fetches) + 8 - length - category;
            const std::int64_t more = (unconsumed < 0) + (unconsumed < -8);
            count = unconsumed + 8 * more;
            fetched += static_cast<std::size_t>(fetches + more);
            difference = static_cast<std::int16_t>(prefix >> 16);
            return true;
        }
        // The reader peeks 8 bits, fetching a byte first when fewer than 8 are unconsumed.
        std::int64_t fetches = count < 8;
        std::int64_t unconsumed = fetches != 0 ? count : count - 8;
        std::uint32_t entry = table[window >> 56];
        std::int64_t length = entry >> 8;
        if ((entry & HuffmanTable::MSB) != 0) [[unlikely]] {
            const std::uint64_t index = (entry & 0xFF) * 256 + ((window >> 48) & 0xFF);
            if (index >= table.size()) {
                return false;
            }
            entry = table[index];
            length = entry >> 8;
            if ((entry & HuffmanTable::MSB) != 0 || length < 9 || length > 16) {
                return false;
            }
            fetches += 1;
            unconsumed += 8;
        } else if (length == 0 || length > 8) [[unlikely]] {
            return false;
        }
        const std::int64_t category = entry & 0xFF;
        if (category > 16) [[unlikely]] {
            return false;
        }
        unconsumed += 8 - length;
        window <<= length;
        bits -= length;
        if (category == 16) [[unlikely]] {
            // T.81 H.1.2.2: difference 32768 carries no extra bits.
            difference = reference >= 0 ? -32768 : 32768;
        } else if (category == 0) {
            difference = 0;
        } else {
            std::int64_t value = static_cast<std::int64_t>(window >> (64 - category));
            window <<= category;
            bits -= category;
            unconsumed -= category;
            // The reader fetches one byte, or two, when the difference runs past its bits.
            const std::int64_t more = (unconsumed < 0) + (unconsumed < -8);
            unconsumed += 8 * more;
            fetches += more;
            // T.81 F.2.2.1 EXTEND.
            value -= value < (std::int64_t{1} << (category - 1)) ? (std::int64_t{1} << category) - 1 : 0;
            difference = value;
        }
        count = unconsumed;
        fetched += static_cast<std::size_t>(fetches);
        return true;
    }

    // Hands the reader the state it would have after the same calls: the position after the
    // bytes it would have fetched, its bit count and the last `count` bits as its buffer.
    void finish(JPEGEntropyReader& reader) const {
        // Walks `fetched` bytes, a stuffed 0xFF00 counting as one, eight at a time where the
        // next eight raw bytes hold no 0xFF.
        std::size_t pos = startPos;
        std::size_t left = fetched;
        while (left > 0) {
            if (left >= 8 && !holdsFF(pos)) {
                pos += 8;
                left -= 8;
                continue;
            }
            pos += data[pos] == 0xFF ? 2 : 1;
            --left;
        }
        // The buffer is the last `count` (at most 16) bits fetched: the last two bytes, read
        // backwards, after what is left of the start buffer.
        const std::size_t tail = std::min<std::size_t>(fetched, 2);
        std::array<std::int64_t, 2> lastBytes{};
        std::size_t back = pos;
        for (std::size_t i = 0; i < tail; ++i) {
            const bool stuffed = back - startPos >= 2 && data[back - 1] == 0 && data[back - 2] == 0xFF;
            back -= stuffed ? 2 : 1;
            lastBytes[tail - 1 - i] = stuffed ? 0xFF : data[back];
        }
        std::int64_t recent = startBuffer;
        for (std::size_t i = 0; i < tail; ++i) {
            recent = (recent << 8) | lastBytes[i];
        }
        reader.pos = pos;
        reader.count = count;
        reader.buffer = recent & ((std::int64_t{1} << count) - 1);
    }

private:
    bool holdsFF(std::size_t at) const {
        std::uint64_t inverted = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            inverted |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(~data[at + i])) << (8 * i);
        }
        return ((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) != 0;
    }

    // Tops the window up to at least 57 bits; a 0xFF in clean data is always a stuffed 0xFF00.
    void refill() {
        while (bits <= 56) {
            const std::uint8_t byte = data[readPos];
            readPos += byte == 0xFF ? 2 : 1;
            window |= static_cast<std::uint64_t>(byte) << (56 - bits);
            bits += 8;
        }
    }

    const std::uint8_t* data;
    std::size_t startPos;
    std::size_t readPos;
    std::int64_t startBuffer;
    // The reader's bit count after the calls so far.
    std::int64_t count;
    // Bytes the reader would have fetched since startPos.
    std::size_t fetched = 0;
    // Unconsumed bits, most significant first, and how many of them are valid.
    std::uint64_t window = 0;
    std::int64_t bits;
};
