#pragma once

#include "jpeg/JPEGLosslessError.h"
#include "jpeg/JPEGStreamCursor.h"

#include <array>
#include <cstdint>

// The quantisation tables of DQT segments (T.81 B.2.4.1). Lossless decoding reads none of
// them; they are kept because a stream may define them before its frame.
class QuantizationTable {
public:
    class QuantizationTableError : public JPEGLosslessError {
    public:
        using JPEGLosslessError::JPEGLosslessError;
    };

    using Table = std::array<std::int64_t, 64>;

    // Reads the segment that follows the DQT marker; throws QuantizationTableError.
    // zigZag is the decoder's TABLE.
    void read(JPEGStreamCursor& cursor, const Table& zigZag);

    static void enhanceQuantizationTable(Table& table, const Table& zigZag);

    // Entry size in bits (8 or 16) per table identifier Tq.
    std::array<std::int64_t, 4> precision{};
    std::array<std::int64_t, 4> tq{};
    std::array<Table, 4> quantTables{};
};
