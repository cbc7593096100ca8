#pragma once

#include "jpeg/JPEGLosslessError.h"
#include "jpeg/JPEGStreamCursor.h"

#include <array>
#include <cstdint>
#include <memory>

// One two-level Huffman lookup table: block 0 is indexed by the next 8 bits of entropy-coded
// data, blocks 1 to 49 continue codes longer than 8 bits. An entry is a code (symbol in bits
// 0-7, code length in bits 8-15), a block pointer (kBlockPointer + block number) or 0.
using HuffmanLookupTable = std::array<std::uint32_t, 12800>;

// The lookup tables of one stream, indexed by identifier * 2 + class; a table is allocated
// when the stream first defines it.
using HuffmanLookupTables = std::array<std::unique_ptr<HuffmanLookupTable>, 8>;

// The Huffman table definitions of DHT segments (T.81 B.2.4.2) and the lookup tables built
// from them.
class HuffmanTable {
public:
    class HuffmanTableError : public JPEGLosslessError {
    public:
        using JPEGLosslessError::JPEGLosslessError;
    };

    static constexpr std::uint32_t MSB = 0x80000000U;
    static constexpr std::size_t kMaxValuesPerLength = 200;
    using Counts = std::array<std::int64_t, 16>;
    using Values = std::array<std::array<std::uint8_t, kMaxValuesPerLength>, 16>;

    // Reads the segment that follows the DHT marker and rebuilds the lookup tables of every
    // identifier/class defined so far. Throws HuffmanTableError.
    void readTables(JPEGStreamCursor& cursor, HuffmanLookupTables& lookupTables);

    // The all-zero table that stands for one the stream never defined.
    static const HuffmanLookupTable& emptyLookupTable();

    // Places the canonical codes (T.81 C.2) of one table; throws HuffmanTableError when a long
    // code would straddle two blocks or a write would fall outside the table.
    static void buildLookupTable(HuffmanLookupTable& table, const Counts& counts, const Values& values);

    // Per identifier Th and class Tc: code counts of lengths 1 to 16.
    std::array<std::array<Counts, 2>, 4> l{};
    std::array<std::int64_t, 4> th{};
    std::array<std::array<Values, 2>, 4> v{};
    std::array<std::array<std::int64_t, 2>, 4> tc{};
};
