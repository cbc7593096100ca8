/*
 * Feeds the lossless decoder streams that each break one rule and checks which error type comes
 * out. Every row of the table pairs a function that builds such a stream with the type expected,
 * and one parameterised test runs the row with unchecked decoding on and then off. Where the
 * JPEGTestStream helpers would write a correct length or selector, the row spells out the bytes
 * itself. A row must stay correct up to its one fault, or an earlier check would answer in its
 * place.
 */
#include "JPEGTestStream.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace {

using Bytes = std::vector<std::uint8_t>;
using DecoderError = JPEGLosslessDecoder::JPEGLosslessDecoderError;
using FrameError = FrameHeader::FrameHeaderError;
using ScanError = ScanHeader::ScanHeaderError;
using QuantError = QuantizationTable::QuantizationTableError;
using HuffmanError = HuffmanTable::HuffmanTableError;

JPEGTestStream::Image smallImage() {
    JPEGTestStream::Image image;
    image.width = 4;
    image.height = 3;
    image.components = {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}};
    return image;
}

// SOI and a valid Huffman table, so that a failure comes from what the row adds after them.
JPEGTestStream withTable() {
    return JPEGTestStream().soi().dht(JPEGTestStream::standardTable());
}

// Drops bytes from the end; removed must not exceed the size, since the subtraction is unsigned.
Bytes cut(Bytes bytes, std::size_t removed) {
    bytes.resize(bytes.size() - removed);
    return bytes;
}

// Adds as many zero values as the counts announce, so the segment length agrees with them and only
// the counts themselves are under test.
JPEGTestStream::HuffmanSpec table(std::vector<std::uint8_t> counts) {
    JPEGTestStream::HuffmanSpec spec{std::move(counts), {}};
    for (const auto count : spec.counts) {
        spec.values.insert(spec.values.end(), count, 0);
    }
    return spec;
}

// A table that holds one code of each length 1 to 8: entry 255 points to block 1, whose first
// 254 entries hold the pointers to blocks 2 to 255 (none of them is a code).
JPEGTestStream::HuffmanSpec oneCodePerShortLength() {
    return table({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
}

// The stream is a function so that it is built when its test runs, not while the static table is
// initialised. The type_info reference may be kept because typeid results live until the program
// ends.
struct ErrorCase {
    const char* name;
    std::function<Bytes()> stream;
    const std::type_info& error;
};

Bytes quantSegment(std::vector<std::uint8_t> payload) {
    return withTable().segment(0xFFDB, payload).bytes();
}

// The high four bits of the header give the entry size, 0 for 8-bit and 1 for 16-bit entries, the
// low four the table identifier. Hence 64 entry bytes go with 0x00 and 128 with 0x10.
std::vector<std::uint8_t> quantTable(std::uint8_t header, std::size_t entryBytes) {
    std::vector<std::uint8_t> payload(1 + entryBytes, 1);
    payload.front() = header;
    return payload;
}

// One row per failure condition; each names the error type the failing reader throws. Rows
// whose entropy data is long enough also go through the unchecked paths.
const ErrorCase kErrors[] = {
    {"EmptyStream", [] { return Bytes{}; }, typeid(DecoderError)},
    {"FirstWordNotSOI",
     [] {
         return Bytes{0xFF, 0xD9, 0xFF, 0xD8};
     },
     typeid(DecoderError)},
    {"OnlyHalfAMarker", [] { return Bytes{0xFF}; }, typeid(DecoderError)},
    {"WordThatIsNoMarker",
     [] {
         return JPEGTestStream().soi().raw({0x12, 0x34}).bytes();
     },
     typeid(DecoderError)},
    {"MarkerAfterAFillByte",
     [] { return JPEGTestStream().soi().raw({0xFF}).dht(JPEGTestStream::standardTable()).bytes(); },
     typeid(DecoderError)},
    {"ArithmeticFrame", [] { return withTable().sof(0xC9, 8, 2, 2, 1).bytes(); }, typeid(DecoderError)},
    {"JPGMarkerAsFrame", [] { return withTable().marker(0xFFC8).bytes(); }, typeid(DecoderError)},
    {"DACBeforeTheFrame",
     [] {
         return withTable().segment(0xFFCC, {0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"DACAfterTheFrame",
     [] {
         return withTable().sof(0xC3, 8, 2, 2, 1).segment(0xFFCC, {0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"DRILengthNot4",
     [] {
         return withTable().segment(0xFFDD, {0, 1, 2}).bytes();
     },
     typeid(DecoderError)},
    {"SkipPastTheEnd",
     [] {
         return withTable().raw({0xFF, 0xE1, 0x01, 0x00, 1, 2, 3}).bytes();
     },
     typeid(DecoderError)},
    {"ScanWithoutComponents",
     [] {
         // The length, 6, is right for zero components, so the count alone is wrong.
         return withTable().sof(0xC3, 8, 2, 2, 1).segment(0xFFDA, {0, 1, 0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"QuantisationSelectorAbove3",
     [] {
         // Written by hand because sof() writes selector 0 for each component; the last byte, 4,
         // is one above the highest selector.
         return withTable().segment(0xFFC3, {8, 0, 2, 0, 2, 1, 1, 0x11, 4}).sos(1, 1, 0).raw({0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"DCTableAbove3",
     [] {
         // The high half of 0x40 selects DC table 4; the next row puts 4 in the low half, for the
         // AC table.
         return withTable().sof(0xC3, 8, 2, 2, 1).segment(0xFFDA, {1, 1, 0x40, 1, 0, 0}).raw({0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"ACTableAbove3",
     [] {
         return withTable().sof(0xC3, 8, 2, 2, 1).segment(0xFFDA, {1, 1, 0x04, 1, 0, 0}).raw({0, 0}).bytes();
     },
     typeid(DecoderError)},
    {"FrameAboveTheSampleCap", [] { return withTable().sof(0xC3, 8, 65535, 65535, 1).sos(1, 1, 0).bytes(); },
     typeid(DecoderError)},
    {"TruncatedEntropyData", [] { return cut(JPEGTestStream::encode(smallImage()), 4); }, typeid(DecoderError)},
    {"NoEOIAfterTheLastByte", [] { return cut(JPEGTestStream::encode(smallImage()), 2); }, typeid(DecoderError)},
    {"DNLLengthNot4",
     [] {
         // Cutting two bytes removes the EOI, so the DNL segment comes right after the entropy
         // data; its length is 5 instead of 4.
         return JPEGTestStream().raw(cut(JPEGTestStream::encode(smallImage()), 2)).segment(0xFFDC, {0, 3, 0}).bytes();
     },
     typeid(DecoderError)},
    {"SecondLevelBlockBeyondTheTable",
     // No code of up to 8 bits: entry 254 points to block 255, far past the table's 50 blocks.
     [] {
         return JPEGTestStream()
             .soi()
             .dht(table({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}))
             .sof(0xC3, 8, 2, 2, 1)
             .sos(1, 1, 0)
             .raw({0xFE, 0x00})
             .raw(Bytes(80, 0))
             .eoi()
             .bytes();
     },
     typeid(DecoderError)},
    {"BitCountBelowZero",
     // Entry 255 leads to block 1, whose entry 0 is a pointer, not a code.
     [] {
         // The codes are 0, 10, 110 and so on to 11111110, which leaves 0xFF as the one byte that
         // starts no code. In entropy data it needs a stuffed 0x00 behind it, so the next data
         // byte is the first of the 80 zeros, which picks entry 0.
         return JPEGTestStream()
             .soi()
             .dht(oneCodePerShortLength())
             .sof(0xC3, 8, 2, 2, 1)
             .sos(1, 1, 0)
             .raw({0xFF, 0x00})
             .raw(Bytes(80, 0))
             .eoi()
             .bytes();
     },
     typeid(DecoderError)},

    {"FrameWithoutComponents",
     [] {
         return withTable().segment(0xFFC3, {8, 0, 2, 0, 2, 0}).bytes();
     },
     typeid(FrameError)},
    {"FrameLengthBelow8",
     [] {
         return withTable().raw({0xFF, 0xC3, 0, 7, 8, 0, 2, 0, 2, 1, 1, 0x11, 0}).bytes();
     },
     typeid(FrameError)},
    {"FrameLengthOneShort",
     [] {
         // One component makes the correct length 8 + 3 = 11; this row says 10 and the next says
         // 12.
         return withTable().raw({0xFF, 0xC3, 0, 10, 8, 0, 2, 0, 2, 1, 1, 0x11, 0}).bytes();
     },
     typeid(FrameError)},
    {"FrameLengthOneLong",
     [] {
         return withTable().raw({0xFF, 0xC3, 0, 12, 8, 0, 2, 0, 2, 1, 1, 0x11, 0, 0}).bytes();
     },
     typeid(FrameError)},
    {"FrameCutShort", [] { return cut(withTable().sof(0xC3, 8, 2, 2, 1).bytes(), 1); }, typeid(FrameError)},

    {"ScanLengthTooShortForItsComponents",
     [] {
         return withTable().sof(0xC3, 8, 2, 2, 2).raw({0xFF, 0xDA, 0, 4, 2, 1, 0, 2, 0, 1, 0, 0}).bytes();
     },
     typeid(ScanError)},
    {"ScanLengthOneLong",
     [] {
         return withTable().sof(0xC3, 8, 2, 2, 1).raw({0xFF, 0xDA, 0, 9, 1, 1, 0, 1, 0, 0, 0}).bytes();
     },
     typeid(ScanError)},
    {"ScanCutShort", [] { return cut(withTable().sof(0xC3, 8, 2, 2, 1).sos(1, 1, 0).bytes(), 1); }, typeid(ScanError)},

    {"QuantisationLengthBelow2",
     [] {
         return withTable().raw({0xFF, 0xDB, 0, 1}).bytes();
     },
     typeid(QuantError)},
    {"QuantisationIdentifierAbove3", [] { return quantSegment(quantTable(0x04, 64)); }, typeid(QuantError)},
    {"QuantisationPrecisionAbove16Bits", [] { return quantSegment(quantTable(0x20, 128)); }, typeid(QuantError)},
    {"QuantisationTableRunsPastItsSegment",
     [] {
         // The correct length is 2 + 1 + 64 = 67: with 66 the last entry lies outside the segment,
         // with 68 in the next row one byte is left over.
         return withTable().raw({0xFF, 0xDB, 0, 66}).raw(quantTable(0x00, 64)).bytes();
     },
     typeid(QuantError)},
    {"QuantisationSegmentOneByteLong",
     [] {
         return withTable().raw({0xFF, 0xDB, 0, 68}).raw(quantTable(0x00, 64)).raw({0}).bytes();
     },
     typeid(QuantError)},
    {"QuantisationCutShort", [] { return cut(quantSegment(quantTable(0x10, 128)), 1); }, typeid(QuantError)},

    {"HuffmanLengthBelow2",
     [] {
         return JPEGTestStream().soi().raw({0xFF, 0xC4, 0, 1}).bytes();
     },
     typeid(HuffmanError)},
    {"HuffmanIdentifierAbove3",
     [] { return JPEGTestStream().soi().dht(JPEGTestStream::standardTable(), 0, 4).bytes(); }, typeid(HuffmanError)},
    {"HuffmanClass2", [] { return JPEGTestStream().soi().dht(JPEGTestStream::standardTable(), 2, 0).bytes(); },
     typeid(HuffmanError)},
    {"HuffmanMoreThan200CodesOfALength",
     [] {
         return JPEGTestStream().soi().dht(table({201, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})).bytes();
     },
     typeid(HuffmanError)},
    {"HuffmanValuesRunPastTheSegment",
     [] {
         auto bytes = JPEGTestStream().soi().dht(JPEGTestStream::standardTable()).bytes();
         // Byte 5 is the low byte of the DHT length, after SOI, the marker and the high byte. The
         // correct length is 2 + 1 + 16 + 17 = 36, so this makes it 34.
         bytes[5] -= 2;  // the length now ends two values early
         return bytes;
     },
     typeid(HuffmanError)},
    {"HuffmanSegmentOneByteLong",
     [] {
         auto bytes = JPEGTestStream().soi().dht(JPEGTestStream::standardTable()).raw({0}).bytes();
         bytes[5] += 1;
         return bytes;
     },
     typeid(HuffmanError)},
    {"HuffmanCodesOverflowTheLookupTable",
     // 100 one-bit codes take 12800 entries: the pointers after them fall outside.
     [] {
         return JPEGTestStream().soi().dht(table({100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})).bytes();
     },
     typeid(HuffmanError)},
};

class BadStream : public testing::TestWithParam<ErrorCase> {};

TEST_P(BadStream, FailsWithTheErrorOfTheReaderThatMetIt) {
    const auto stream = GetParam().stream();
    for (const bool unchecked : {true, false}) {
        // The limit of 2^24 = 16777216 leaves room for the small frames and is exceeded by the
        // 65535 * 65535 = 4294836225 samples of FrameAboveTheSampleCap.
        JPEGLosslessDecoder decoder(stream, std::uint64_t{1} << 24);
        decoder.setUncheckedDecoding(unchecked);
        try {
            decoder.decode();
            ADD_FAILURE() << "decoded without an error";
        } catch (const JPEGLosslessError& error) {
            // Caught by reference, so typeid yields the type that was thrown; a type derived from
            // the expected one would not match.
            EXPECT_EQ(typeid(error), GetParam().error) << error.what();
            EXPECT_EQ(error.errorCase(), JPEGLosslessError::Case::IOException);
        }
    }
}

// GoogleTest builds the test names from these, so each name in the table must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, BadStream, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
