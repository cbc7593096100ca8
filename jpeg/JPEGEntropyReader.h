#pragma once

#include "jpeg/HuffmanTable.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The bit reader of entropy-coded data (T.81 F.2.2.5, H.2): Huffman categories through the
// two-level lookup tables and the difference bits that follow them, with markers met in the
// data held back as pending until the bits before them are used up.
//
// Every operation comes in two forms. The guarded form checks each byte against the end of
// the stream and handles markers. The unguarded form is only used while the caller has made
// sure that no marker is pending and that the bytes it may fetch lie before the next marker
// (see cleanEnd); under those conditions both forms change the state identically.
class JPEGEntropyReader {
public:
    struct Decoded {
        // A category, a difference, or 0xFF00 + the marker's second byte when isMarker.
        std::int64_t value;
        bool isMarker;
    };

    explicit JPEGEntropyReader(std::span<const std::uint8_t> stream) : data(stream.data()), size(stream.size()) {}

    // The first offset at or after pos where unguarded fetching must stop: a 0xFF that is not
    // followed by a stuffed 0x00, or the end of the stream.
    std::size_t cleanEnd() const {
        std::size_t i = pos;
        while (i < size) {
            if (data[i] == 0xFF) {
                if (i + 1 >= size || data[i + 1] != 0) {
                    return i;
                }
                i += 2;
                continue;
            }
            ++i;
        }
        return size;
    }

    void resetBits() {
        buffer = 0;
        count = 0;
    }

    Decoded takeMarker() {
        markerIndex = 0;
        return {0xFF00 + marker, true};
    }

    template <bool Guarded>
    [[gnu::always_inline]] void fetch() {
        if constexpr (Guarded) {
            if (pos >= size) {
                failPastEnd();
            }
        }
        const std::uint8_t byte = data[pos++];
        if (byte == 0xFF) {
            if constexpr (Guarded) {
                if (pos >= size) {
                    failPastEnd();
                }
                marker = data[pos++];
                if (marker != 0) {
                    markerIndex = 9;
                }
            } else {
                ++pos;
                marker = 0;
            }
        }
        // Bits shifted out at the top of the buffer are lost.
        buffer = static_cast<std::int64_t>((static_cast<std::uint64_t>(buffer) << 8) | byte);
    }

    template <bool Guarded>
    [[gnu::always_inline]] Decoded nextHuffmanCategory(const HuffmanLookupTable& table) {
        if (count < 8) {
            fetch<Guarded>();
        } else {
            count -= 8;
        }
        std::uint32_t entry = lookup(table, shr(buffer, count));
        if ((entry & HuffmanTable::MSB) != 0) {
            if (Guarded && markerIndex != 0) {
                return takeMarker();
            }
            buffer &= lowMask(count);
            fetch<Guarded>();
            entry = lookup(table, static_cast<std::int64_t>(entry & 0xFF) * 256 + shr(buffer, count));
            count += 8;
        }
        count += 8 - static_cast<std::int64_t>(entry >> 8);
        if (count < 0) {
            failBitCount();
        }
        if (Guarded && intoMarker()) {
            return takeMarker();
        }
        buffer &= lowMask(count);
        return {static_cast<std::int64_t>(entry & 0xFF), false};
    }

    // Reads the `category` bits of one difference and extends their sign (T.81 F.2.2.1).
    // The bits of the last position of an image may end right before a marker.
    template <bool Guarded>
    [[gnu::always_inline]] Decoded nextDifferenceBits(std::int64_t reference, std::int64_t category,
                                                      bool lastPosition) {
        if (category == 0) {
            return {0, false};
        }
        if (category == 16) {
            // T.81 H.1.2.2: difference 32768 carries no extra bits.
            return {reference >= 0 ? -32768 : 32768, false};
        }
        count -= category;
        if (count >= 0) {
            if (Guarded && intoMarker() && !lastPosition) {
                return takeMarker();
            }
        } else {
            fetch<Guarded>();
            count += 8;
            if (count < 0) {
                if (Guarded && markerIndex != 0) {
                    return takeMarker();
                }
                fetch<Guarded>();
                count += 8;
                if (count < 0) {
                    failBitCount();
                }
            }
            if (Guarded && intoMarker()) {
                return takeMarker();
            }
        }
        std::int64_t value = shr(buffer, count);
        buffer &= lowMask(count);
        if (value < shl(1, category - 1)) {
            value = wrapAdd(wrapAdd(value, shl(-1, category)), 1);
        }
        return {value, false};
    }

    // Shifts with the decoder's integer rules: a negative count shifts the other way, a left
    // shift by 64 or more gives 0, a right shift by 64 or more gives 0 or -1.
    static std::int64_t shl(std::int64_t value, std::int64_t bits) {
        if (static_cast<std::uint64_t>(bits) < 64) [[likely]] {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << bits);
        }
        return bits < 0 ? shr(value, -bits) : 0;
    }

    static std::int64_t shr(std::int64_t value, std::int64_t bits) {
        if (static_cast<std::uint64_t>(bits) < 64) [[likely]] {
            return value >> bits;
        }
        if (bits < 0) {
            return shl(value, -bits);
        }
        return value < 0 ? -1 : 0;
    }

    static std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::int64_t buffer = 0;
    // Unconsumed low bits of buffer.
    std::int64_t count = 0;
    // The byte that followed the last 0xFF met in the data.
    std::int64_t marker = 0;
    // 9 while a marker met in the data is pending, else 0.
    std::int64_t markerIndex = 0;

private:
    // Whether the bits just taken reached into the pending marker's first byte, which entered
    // the buffer like data: fewer than its 8 bits are left. A code or difference that ends
    // right before it, with exactly 8 bits left, is complete and is kept; the marker is then
    // reported by the next read.
    bool intoMarker() const { return markerIndex != 0 && count < 8; }

    // 0xFFFF >> (16 - bits): the low `bits` bits while bits is 0 to 16.
    static std::int64_t lowMask(std::int64_t bits) {
        if (static_cast<std::uint64_t>(bits) <= 16) [[likely]] {
            return 0xFFFF >> (16 - bits);
        }
        return shr(0xFFFF, 16 - bits);
    }

    static std::uint32_t lookup(const HuffmanLookupTable& table, std::int64_t index) {
        if (static_cast<std::uint64_t>(index) >= table.size()) [[unlikely]] {
            failLookup();
        }
        return table[static_cast<std::size_t>(index)];
    }

    [[noreturn]] static void failPastEnd();
    [[noreturn]] static void failBitCount();
    [[noreturn]] static void failLookup();
};
