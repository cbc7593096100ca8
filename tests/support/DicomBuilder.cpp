/*
 * Appends DICOM structures to one growing byte buffer, in the encoding that is current when each
 * call is made. Element calls write a header (tag, VR where the encoding has one, length) and then
 * the value. Sequences and items are kept on a stack while open: each begins with a placeholder
 * length, and its end either adds a delimiter or goes back to fill in the real length. Ends must
 * therefore come in the reverse order of begins, and the byte order must not change in between.
 */
#include "DicomBuilder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;

// True for the VRs whose explicit header carries a 32-bit length after two reserved bytes; the
// others have a 16-bit length right after the VR.
bool hasLongLength(std::string_view vr) {
    static constexpr std::array<std::string_view, 13> longVRs = {"SQ", "UN", "OB", "OW", "OF", "UT", "OD",
                                                                 "OL", "OV", "SV", "UC", "UR", "UV"};
    return std::find(longVRs.begin(), longVRs.end(), vr) != longVRs.end();
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

DicomBuilder& DicomBuilder::preamble() {
    bytes_.resize(bytes_.size() + 128, 0);
    return raw("DICM");
}

DicomBuilder& DicomBuilder::fileMeta(std::string_view syntax) {
    preamble();
    encoding_ = Encoding::explicitLittle;
    element(0x0002, 0x0010, "UI", syntax);
    // The bare implicit syntax has 17 characters, or 18 with a padding '\0'. The size limit keeps
    // longer syntaxes that share its beginning out of the implicit branch: "1.2.840.10008.1.2.1"
    // has 19 and stays explicit little endian.
    if (syntax.starts_with("1.2.840.10008.1.2.2")) {
        encoding_ = Encoding::explicitBig;
    } else if (syntax.starts_with("1.2.840.10008.1.2") && syntax.size() <= 18) {
        encoding_ = Encoding::implicitLittle;
    }
    return *this;
}

DicomBuilder& DicomBuilder::explicitLE() {
    encoding_ = Encoding::explicitLittle;
    return *this;
}

DicomBuilder& DicomBuilder::implicitLE() {
    encoding_ = Encoding::implicitLittle;
    return *this;
}

DicomBuilder& DicomBuilder::explicitBE() {
    encoding_ = Encoding::explicitBig;
    return *this;
}

void DicomBuilder::word16(std::uint16_t value, bool big) {
    const std::uint8_t low = value & 0xFF;
    const std::uint8_t high = value >> 8;
    bytes_.push_back(big ? high : low);
    bytes_.push_back(big ? low : high);
}

void DicomBuilder::word32(std::uint32_t value, bool big) {
    if (big) {
        word16(static_cast<std::uint16_t>(value >> 16), true);
        word16(static_cast<std::uint16_t>(value & 0xFFFF), true);
        return;
    }
    word16(static_cast<std::uint16_t>(value & 0xFFFF), false);
    word16(static_cast<std::uint16_t>(value >> 16), false);
}

// Overwrites four bytes already written. For 0x0000000A, big endian gives 00 00 00 0A (shifts 24,
// 16, 8, 0) and little endian 0A 00 00 00. A position outside the buffer throws through at().
void DicomBuilder::patch32(std::size_t at, std::uint32_t value, bool big) {
    for (int i = 0; i < 4; ++i) {
        const int shift = big ? 8 * (3 - i) : 8 * i;
        bytes_.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> shift);
    }
}

// Group 0002 is always explicit VR little endian.
void DicomBuilder::header(std::uint16_t group, std::uint16_t element, std::string_view vr, std::uint32_t length,
                          bool metaGroup) {
    const bool big = bigEndian() && !metaGroup;
    word16(group, big);
    word16(element, big);
    // Implicit VR has no VR field, only the tag and a 32-bit length, so vr is neither written nor
    // checked here.
    if (encoding_ == Encoding::implicitLittle && !metaGroup) {
        word32(length, false);
        return;
    }
    if (vr.size() != 2) {
        throw std::invalid_argument("a VR has two letters");
    }
    bytes_.push_back(static_cast<std::uint8_t>(vr[0]));
    bytes_.push_back(static_cast<std::uint8_t>(vr[1]));
    if (hasLongLength(vr)) {
        // The two reserved bytes make this header 12 bytes long, against 8 for the short form.
        word16(0, big);
        word32(length, big);
        return;
    }
    word16(static_cast<std::uint16_t>(length), big);
}

DicomBuilder& DicomBuilder::element(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                    std::string_view value) {
    return this->element(group, element, vr, bytesOf(value));
}

DicomBuilder& DicomBuilder::element(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                    const std::vector<std::uint8_t>& value) {
    return elementWithLength(group, element, vr, static_cast<std::uint32_t>(value.size()), value);
}

DicomBuilder& DicomBuilder::elementWithLength(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                              std::uint32_t declaredLength, const std::vector<std::uint8_t>& value) {
    // The length is written without comparing it to the value, which is what lets a fixture
    // declare 10 bytes and supply 4.
    header(group, element, vr, declaredLength, group == 0x0002);
    return raw(value);
}

DicomBuilder& DicomBuilder::us(std::uint16_t group, std::uint16_t element, std::uint16_t value) {
    header(group, element, "US", 2, group == 0x0002);
    // The value must follow the same byte order as its header, so group 0002 stays little endian
    // even when the current encoding is big endian.
    word16(value, bigEndian() && group != 0x0002);
    return *this;
}

DicomBuilder& DicomBuilder::ul(std::uint16_t group, std::uint16_t element, std::uint32_t value) {
    header(group, element, "UL", 4, group == 0x0002);
    word32(value, bigEndian() && group != 0x0002);
    return *this;
}

DicomBuilder& DicomBuilder::beginSequence(std::uint16_t group, std::uint16_t element, Length length,
                                          std::string_view vr) {
    header(group, element, vr, undefinedLength, false);
    // The length is the last field of the header, so its four bytes start at size - 4 and the
    // value starts at size. In an explicit encoding this needs a vr with a 32-bit length, as SQ
    // has.
    open_.push_back({bytes_.size() - 4, bytes_.size(), length, false});
    return *this;
}

DicomBuilder& DicomBuilder::endSequence() {
    return close(false);
}

DicomBuilder& DicomBuilder::beginItem(Length length) {
    // Items carry no VR in any encoding, so the tag and length are written bare instead of through
    // header().
    tag(0xFFFE, 0xE000);
    u32(undefinedLength);
    open_.push_back({bytes_.size() - 4, bytes_.size(), length, true});
    return *this;
}

DicomBuilder& DicomBuilder::endItem() {
    return close(true);
}

// Ends the innermost open sequence or item: a delimitation item for an undefined length, the
// length field filled in for a defined one.
DicomBuilder& DicomBuilder::close(bool item) {
    // Checked before anything is popped or written, so a mismatched end throws and leaves the
    // builder as it was.
    if (open_.empty() || open_.back().isItem != item) {
        throw std::logic_error(item ? "endItem without an open item" : "endSequence without an open sequence");
    }
    const Open closing = open_.back();
    open_.pop_back();
    if (closing.length == Length::undefined) {
        tag(0xFFFE, item ? 0xE00D : 0xE0DD);
        return u32(0);
    }
    // Counts everything written since the begin, nested headers and delimiters included. An item
    // holding one explicit US element has 4 bytes of tag, 2 of VR, 2 of length and 2 of value, so
    // its field becomes 10.
    patch32(closing.lengthField, static_cast<std::uint32_t>(bytes_.size() - closing.valueStart), bigEndian());
    return *this;
}

DicomBuilder& DicomBuilder::encapsulatedPixelData(const std::vector<std::uint32_t>& offsetTable,
                                                  const std::vector<std::vector<std::uint8_t>>& fragments) {
    header(0x7FE0, 0x0010, "OB", undefinedLength, false);
    tag(0xFFFE, 0xE000);
    // Each offset takes four bytes. An empty table still writes its item, with length 0, so the
    // first item is the offset table and not a fragment.
    u32(static_cast<std::uint32_t>(offsetTable.size() * 4));
    for (const auto offset : offsetTable) {
        u32(offset);
    }
    for (const auto& fragment : fragments) {
        tag(0xFFFE, 0xE000);
        u32(static_cast<std::uint32_t>(fragment.size()));
        raw(fragment);
    }
    tag(0xFFFE, 0xE0DD);
    return u32(0);
}

DicomBuilder& DicomBuilder::tag(std::uint16_t group, std::uint16_t element) {
    word16(group, bigEndian());
    word16(element, bigEndian());
    return *this;
}

DicomBuilder& DicomBuilder::u16(std::uint16_t value) {
    word16(value, bigEndian());
    return *this;
}

DicomBuilder& DicomBuilder::u32(std::uint32_t value) {
    word32(value, bigEndian());
    return *this;
}

DicomBuilder& DicomBuilder::raw(const std::vector<std::uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

DicomBuilder& DicomBuilder::raw(std::string_view bytes) {
    return raw(bytesOf(bytes));
}

std::vector<std::uint8_t> DicomBuilder::bytesCutAt(std::size_t count) const {
    // A count past the end gives the whole buffer.
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes_.size()))};
}
