#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ImgFile;

// A file's Specific Character Set (0008,0005), read once, and the one decoding of the file's text
// for everything shown or reported: the value bytes as UTF-8 text. The bytes themselves stay as
// read wherever they are compared, grouped or written.
//
// ISO_IR 192 is UTF-8; GB18030 and GBK are decoded whole; the single-byte sets and the ISO 2022
// code extensions (PS3.3 C.12.1.1.2) follow their escape sequences. No set is read as ISO-8859-1.
// Bytes the set cannot decode, and every byte under a set this does not know, are read as
// ISO-8859-1, one character per byte: nothing is dropped, and the result is always valid UTF-8.
class SpecificCharacterSet {
public:
    // No set: the default repertoire, whose other bytes are read as ISO-8859-1.
    SpecificCharacterSet();
    // From the value bytes of (0008,0005), pad characters and all.
    explicit SpecificCharacterSet(std::string_view value);
    // The set the file's top-level (0008,0005) names.
    static SpecificCharacterSet of(const ImgFile& file);

    // The text of a value of the VR (a VR code). Only the VRs the set applies to (PS3.5 6.1.2.3:
    // SH, LO, ST, LT, PN, UC, UT) are decoded by it; every other value is read as ISO-8859-1.
    std::string decode(std::string_view bytes, std::uint16_t vr) const;

    // One character per byte, the byte's code point: ISO-8859-1 as UTF-8.
    static std::string latin1(std::string_view bytes);

    struct GraphicSet;

private:
    enum class Kind { graphic, whole, unknown };

    std::string decodeGraphic(std::string_view bytes, std::string_view delimiters) const;

    Kind kind_ = Kind::graphic;
    // A set decoded over the whole value (UTF-8, GB18030, GBK): its converter's name.
    const char* wholeSet_ = nullptr;
    // The sets in G0 and G1 at the start of a value and after each delimiter; no G1 set reads
    // those bytes as ISO-8859-1.
    const GraphicSet* initialG0_ = nullptr;
    const GraphicSet* initialG1_ = nullptr;
    // Escape sequences switch sets (the value has more than one term or names an ISO 2022 one).
    bool codeExtensions_ = false;
};
