#pragma once

#include <string>
#include <string_view>

// How a file's data set and pixel data are encoded, decided once from its Transfer Syntax UID
// (0002,0010) and asked by the reader, the filing, the rewrite and the pixel decoding alike.
class TransferSyntax {
public:
    // Explicit VR little endian (PS3.5 A.2), written whenever pixels are decoded.
    static constexpr std::string_view explicitLittleEndianUID{"1.2.840.10008.1.2.1\0", 20};

    // Explicit VR little endian, native pixels: the encoding of a UID the file does not give.
    TransferSyntax() = default;

    // The syntax a UID names, read as the bytes of its element (a trailing NUL or blank pad is
    // allowed).
    static TransferSyntax fromUID(std::string_view uid);
    // A file without the preamble and file meta information (PS3.5 A.1).
    static TransferSyntax implicitLittleEndian();

    bool implicitVR() const { return implicitVR_; }
    bool bigEndian() const { return bigEndian_; }
    // The pixel data is compressed into fragments (PS3.5 A.4).
    bool encapsulated() const { return encapsulated_; }
    // The Huffman-coded lossless JPEG process the lossless decoder reads (PS3.5 A.4.1):
    // process 14, with any predictor or first-order prediction only.
    bool jpegLossless() const { return jpegLossless_; }

    bool operator==(const TransferSyntax&) const = default;

private:
    bool implicitVR_ = false;
    bool bigEndian_ = false;
    bool encapsulated_ = false;
    bool jpegLossless_ = false;
};
