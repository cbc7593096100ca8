/*
 * Puts integers, text and raw bytes at the end of the caller's vector; earlier bytes are never
 * moved, so an offset from position() stays good for a later patch.
 */
#include "anonymizer/ByteWriter.h"

#include <algorithm>

void ByteWriter::putUInt32(std::uint32_t value, bool bigEndian, std::uint16_t group) {
    // Grows first, because the patch writes only into bytes that already exist.
    out_.resize(out_.size() + 4);
    patchUInt32(out_.size() - 4, value, bigEndian, group);
}

void ByteWriter::putUInt16(std::uint16_t value, bool bigEndian, std::uint16_t group) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    if (mostSignificantFirst(bigEndian, group)) {
        out_.push_back(high);
        out_.push_back(low);
    } else {
        out_.push_back(low);
        out_.push_back(high);
    }
}

void ByteWriter::putString(std::string_view value, std::uint32_t length) {
    // A short value is not padded, so a length field written for it must count the clamped size.
    const std::size_t count = std::min<std::size_t>(length, value.size());
    out_.insert(out_.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(count));
}

void ByteWriter::putBytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::patchUInt32(std::size_t at, std::uint32_t value, bool bigEndian, std::uint16_t group) {
    for (int i = 0; i < 4; ++i) {
        // For 0x0A0B0C0D, shifts of 24, 16, 8, 0 give 0A 0B 0C 0D; the other order gives 0D 0C 0B
        // 0A.
        const int shift = mostSignificantFirst(bigEndian, group) ? (3 - i) * 8 : i * 8;
        out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    }
}

// Needs at + 2 <= out_.size(), since indexing does not grow the vector.
void ByteWriter::patchUInt16(std::size_t at, std::uint16_t value, bool bigEndian, std::uint16_t group) {
    for (int i = 0; i < 2; ++i) {
        const int shift = mostSignificantFirst(bigEndian, group) ? (1 - i) * 8 : i * 8;
        out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    }
}
