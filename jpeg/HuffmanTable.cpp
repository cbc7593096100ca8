/*
 * Reads DHT segments and expands their code counts and values into two-level lookup tables. Block
 * 0 is indexed by the first 8 bits of the stream; an entry there is either a finished code or,
 * marked with MSB, the number of a block indexed by the next 8 bits. readTables parses and checks
 * a whole segment before buildLookupTable touches any table. Counts and values stay in the object
 * between segments, so one instance must serve the whole stream.
 */
#include "jpeg/HuffmanTable.h"

namespace {

void writeEntry(HuffmanLookupTable& table, std::int64_t index, std::uint32_t entry) {
    // Table writes all pass through this check, so counts that claim too much code space end in an
    // error instead of a write out of bounds.
    if (index < 0 || index >= static_cast<std::int64_t>(table.size())) {
        throw HuffmanTable::HuffmanTableError("Huffman codes overflow the lookup table");
    }
    table[static_cast<std::size_t>(index)] = entry;
}

std::uint32_t codeEntry(std::uint8_t value, std::int64_t length) {
    // Value in the low byte, code length above it: value 5 with length 3 gives 3 * 256 + 5 = 773.
    return static_cast<std::uint32_t>(value + 256 * length);
}

}  // namespace

const HuffmanLookupTable& HuffmanTable::emptyLookupTable() {
    // Built on the first call and shared, so the reference stays valid for the rest of the
    // process.
    static const HuffmanLookupTable empty{};
    return empty;
}

void HuffmanTable::readTables(JPEGStreamCursor& cursor, HuffmanLookupTables& lookupTables) {
    const std::int64_t length = cursor.readUInt16<HuffmanTableError>();
    if (length < 2) {
        throw HuffmanTableError("DHT length below 2");
    }
    // The length field counts its own two bytes.
    std::int64_t consumed = 2;
    // One segment may define several tables, one after another.
    while (consumed < length) {
        const auto header = cursor.readByte<HuffmanTableError>();
        const auto tableClass = header >> 4;
        const auto identifier = header & 0x0F;
        // Both numbers index the arrays below, so they are checked before use. Class 0 is DC,
        // class 1 is AC.
        if (identifier > 3 || tableClass > 1) {
            throw HuffmanTableError("DHT table class or identifier out of range");
        }
        th[identifier] = 1;
        tc[identifier][tableClass] = 1;
        auto& counts = l[identifier][tableClass];
        for (auto& count : counts) {
            count = cursor.readByte<HuffmanTableError>();
        }
        // One header byte plus 16 counts, one for each code length from 1 to 16 bits.
        consumed += 17;
        auto& values = v[identifier][tableClass];
        for (std::size_t codeLength = 0; codeLength < counts.size(); ++codeLength) {
            const auto count = counts[codeLength];
            if (count == 0) {
                continue;
            }
            if (consumed > length) {
                throw HuffmanTableError("DHT values run past their segment");
            }
            // Keeps the value index inside its row; a count byte can be as high as 255.
            if (count > static_cast<std::int64_t>(kMaxValuesPerLength)) {
                throw HuffmanTableError("DHT holds more than 200 codes of one length");
            }
            for (std::int64_t i = 0; i < count; ++i) {
                values[codeLength][static_cast<std::size_t>(i)] = cursor.readByte<HuffmanTableError>();
                consumed += 1;
                // The last value of a length is left to the next non-empty length or to the final
                // length check.
                if (i + 1 < count && consumed > length) {
                    throw HuffmanTableError("DHT values run past their segment");
                }
            }
        }
    }
    // Fails before any lookup table is rebuilt, though the stored counts and values have already
    // been replaced.
    if (consumed != length) {
        throw HuffmanTableError("DHT length does not match its tables");
    }
    // Every DHT segment rebuilds all tables defined so far in the stream.
    for (std::size_t identifier = 0; identifier < 4; ++identifier) {
        for (std::size_t tableClass = 0; tableClass < 2; ++tableClass) {
            if (tc[identifier][tableClass] == 1) {
                // The DC and AC tables of an identifier are neighbours: identifier 1, class 1 is
                // slot 3.
                auto& table = lookupTables[identifier * 2 + tableClass];
                if (!table) {
                    table = std::make_unique<HuffmanLookupTable>();
                }
                buildLookupTable(*table, l[identifier][tableClass], v[identifier][tableClass]);
            }
        }
    }
}

void HuffmanTable::buildLookupTable(HuffmanLookupTable& table, const Counts& counts, const Values& values) {
    // Codes of up to 8 bits fill block 0 directly; the table is deliberately not cleared, so
    // entries a smaller later definition does not reach keep their earlier contents.
    for (const auto count : counts) {
        // Both loops below index values by these counts, so all are checked before the first
        // write.
        if (count < 0 || count > static_cast<std::int64_t>(kMaxValuesPerLength)) {
            throw HuffmanTableError("Huffman table holds more than 200 codes of one length");
        }
    }
    std::int64_t k = 0;
    for (std::int64_t length = 1; length <= 8; ++length) {
        // A short code owns every 8-bit index that begins with it: a 3-bit code fills 32 entries,
        // and the next code starts right after them.
        const auto span = std::int64_t{1} << (8 - length);
        const auto& lengthValues = values[static_cast<std::size_t>(length - 1)];
        for (std::int64_t i = 0; i < counts[static_cast<std::size_t>(length - 1)]; ++i) {
            const auto entry = codeEntry(lengthValues[static_cast<std::size_t>(i)], length);
            for (std::int64_t e = 0; e < span; ++e) {
                writeEntry(table, k + e, entry);
            }
            k += span;
        }
    }
    // Always 255 pointers, even where fewer first-level entries remain: the ones that spill
    // into block 1 are overwritten by the long codes below as far as those reach.
    for (std::int64_t t = 0; t < 255; ++t) {
        // The first prefix not taken by a short code leads to block 1, the next to block 2: with k
        // at 254, index 254 holds pointer 1 and index 255 pointer 2. This must run before the long
        // codes are written, or it would overwrite them.
        writeEntry(table, k + t, MSB + static_cast<std::uint32_t>(t + 1));
    }
    std::int64_t block = 1;
    std::int64_t j = 0;
    for (std::int64_t length = 9; length <= 16; ++length) {
        // Within a block only the bits after the first 8 count: a 9-bit code fills 128 entries, a
        // 16-bit code one.
        const auto span = std::int64_t{1} << (16 - length);
        const auto& lengthValues = values[static_cast<std::size_t>(length - 1)];
        for (std::int64_t i = 0; i < counts[static_cast<std::size_t>(length - 1)]; ++i) {
            const auto entry = codeEntry(lengthValues[static_cast<std::size_t>(i)], length);
            for (std::int64_t e = 0; e < span; ++e) {
                writeEntry(table, block * 256 + j + e, entry);
            }
            j += span;
            // Block full, so the next code goes to the next one. Spans are powers of two that only
            // shrink, so they add up to exactly 256: one 9-bit and two 10-bit codes give 128 + 64
            // + 64.
            if (j > 255) {
                if (j != 256) {
                    throw HuffmanTableError("Huffman code straddles two lookup blocks");
                }
                block += 1;
                j = 0;
            }
        }
    }
}
