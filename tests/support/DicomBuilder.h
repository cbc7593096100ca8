#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes DICOM bytes readably for test fixtures:
//
//   auto bytes = DicomBuilder().fileMeta("1.2.840.10008.1.2.1")
//                    .element(0x0010, 0x0010, "PN", "DOE^JOHN")
//                    .us(0x0028, 0x0010, 512)
//                    .beginSequence(0x0008, 0x1140).beginItem()
//                        .element(0x0008, 0x1150, "UI", "1.2.3")
//                    .endItem().endSequence()
//                    .bytes();
//
// Values are written exactly as given (no padding), so odd lengths and malformed data are easy
// to make. The header form of explicit-VR elements follows the standard's long-length VRs,
// listed here independently of the product.
class DicomBuilder {
public:
    enum class Length { defined, undefined };

    // A 128-byte zero preamble and "DICM".
    DicomBuilder& preamble();
    // Preamble, then group 0002 in explicit VR little endian with (0002,0010) = syntax (given
    // as is: append '\0' for an even length), then the encoding the syntax names.
    DicomBuilder& fileMeta(std::string_view syntax);

    // Encoding of the elements that follow.
    DicomBuilder& explicitLE();
    DicomBuilder& implicitLE();
    DicomBuilder& explicitBE();

    DicomBuilder& element(std::uint16_t group, std::uint16_t element, std::string_view vr, std::string_view value);
    DicomBuilder& element(std::uint16_t group, std::uint16_t element, std::string_view vr,
                          const std::vector<std::uint8_t>& value);
    // An element whose length field says declaredLength, whatever the value holds.
    DicomBuilder& elementWithLength(std::uint16_t group, std::uint16_t element, std::string_view vr,
                                    std::uint32_t declaredLength, const std::vector<std::uint8_t>& value);
    DicomBuilder& us(std::uint16_t group, std::uint16_t element, std::uint16_t value);
    DicomBuilder& ul(std::uint16_t group, std::uint16_t element, std::uint32_t value);

    // Sequences and items; a defined length is filled in when the sequence or item ends.
    DicomBuilder& beginSequence(std::uint16_t group, std::uint16_t element, Length length = Length::undefined,
                                std::string_view vr = "SQ");
    DicomBuilder& endSequence();
    DicomBuilder& beginItem(Length length = Length::undefined);
    DicomBuilder& endItem();

    // Encapsulated pixel data: a basic offset table item, the fragments, a sequence delimiter.
    DicomBuilder& encapsulatedPixelData(const std::vector<std::uint32_t>& offsetTable,
                                        const std::vector<std::vector<std::uint8_t>>& fragments);

    // Bare words for malformed data.
    DicomBuilder& tag(std::uint16_t group, std::uint16_t element);
    DicomBuilder& u16(std::uint16_t value);
    DicomBuilder& u32(std::uint32_t value);
    DicomBuilder& raw(const std::vector<std::uint8_t>& bytes);
    DicomBuilder& raw(std::string_view bytes);

    // Offset of the next byte to be written.
    std::int64_t offset() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::vector<std::uint8_t> bytes() const { return bytes_; }
    // The bytes written so far cut to the first count bytes.
    std::vector<std::uint8_t> bytesCutAt(std::size_t count) const;

private:
    enum class Encoding { explicitLittle, implicitLittle, explicitBig };
    struct Open {
        std::size_t lengthField;
        std::size_t valueStart;
        Length length;
        bool isItem;
    };

    bool bigEndian() const { return encoding_ == Encoding::explicitBig; }
    void header(std::uint16_t group, std::uint16_t element, std::string_view vr, std::uint32_t length, bool metaGroup);
    void word16(std::uint16_t value, bool big);
    void word32(std::uint32_t value, bool big);
    void patch32(std::size_t at, std::uint32_t value, bool big);
    DicomBuilder& close(bool item);

    std::vector<std::uint8_t> bytes_;
    Encoding encoding_ = Encoding::explicitLittle;
    std::vector<Open> open_;
};
