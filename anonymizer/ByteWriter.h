#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Appends the parts of DICOM elements to a growing byte buffer. Numbers are
// written most significant first only for a big-endian file and a group of 3 or
// more: the file meta group 0002 is always little endian (PS3.10 section 7.1).
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void putUInt32(std::uint32_t value, bool bigEndian, std::uint16_t group);
    void putUInt16(std::uint16_t value, bool bigEndian, std::uint16_t group);
    // The first length bytes of the value; never more than it holds.
    void putString(std::string_view value, std::uint32_t length);
    void putBytes(std::span<const std::uint8_t> bytes);

    std::size_t position() const { return out_.size(); }

    // Overwrites 4 bytes already written.
    void patchUInt32(std::size_t at, std::uint32_t value, bool bigEndian, std::uint16_t group);
    // Overwrites 2 bytes already written.
    void patchUInt16(std::size_t at, std::uint16_t value, bool bigEndian, std::uint16_t group);

private:
    static bool mostSignificantFirst(bool bigEndian, std::uint16_t group) { return bigEndian && group >= 3; }

    std::vector<std::uint8_t>& out_;
};
