/*
 * Reads the quantisation tables of one DQT segment and rescales each as soon as its 64 entries are
 * in. A segment may hold several tables back to back, so the bytes taken are counted against the
 * declared length, and only an exact match is accepted. A later table with the same identifier
 * replaces the earlier one.
 */
#include "jpeg/QuantizationTable.h"

void QuantizationTable::read(JPEGStreamCursor& cursor, const Table& zigZag) {
    const std::int64_t length = cursor.readUInt16<QuantizationTableError>();
    if (length == 2) {
        return;
    }
    if (length < 2) {
        throw QuantizationTableError("DQT length below 2");
    }
    // Starts at 2 because the length counts its own two bytes; a single 8-bit table ends at 2 + 1
    // + 64 = 67.
    std::int64_t consumed = 2;
    while (consumed < length) {
        const auto header = cursor.readByte<QuantizationTableError>();
        const auto entryPrecision = header >> 4;
        const auto identifier = header & 0x0F;
        if (identifier > 3) {
            throw QuantizationTableError("DQT table identifier above 3");
        }
        if (entryPrecision > 1) {
            throw QuantizationTableError("DQT entry precision neither 8 nor 16 bits");
        }
        precision[identifier] = entryPrecision == 0 ? 8 : 16;
        tq[identifier] = 1;
        consumed += 1;
        auto& table = quantTables[identifier];
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (entryPrecision == 0) {
                table[i] = cursor.readByte<QuantizationTableError>();
                consumed += 1;
            } else {
                table[i] = cursor.readUInt16<QuantizationTableError>();
                consumed += 2;
            }
            // An overrun that shows only at the last entry is caught by the length check after the
            // loop.
            if (i + 1 < table.size() && consumed > length) {
                throw QuantizationTableError("DQT table runs past its segment");
            }
        }
        enhanceQuantizationTable(table, zigZag);
    }
    if (consumed != length) {
        throw QuantizationTableError("DQT length does not match its tables");
    }
}

// zigZag maps row and column to an entry's place in stream order, so the table stays in that
// order.
void QuantizationTable::enhanceQuantizationTable(Table& table, const Table& zigZag) {
    static constexpr std::array<std::int64_t, 8> scale{90, 126, 118, 106, 90, 71, 49, 25};
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < 8; ++column) {
            table[static_cast<std::size_t>(zigZag[8 * row + column])] *= scale[row];
        }
    }
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < 8; ++column) {
            table[static_cast<std::size_t>(zigZag[8 * row + column])] *= scale[column];
        }
    }
    // Shifting after both multiplications keeps the precision: a first entry of 16 becomes 16 * 90
    // * 90 = 129600, then 2025.
    for (auto& entry : table) {
        entry >>= 6;
    }
}
