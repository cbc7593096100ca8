/*
 * Checks the lossless JPEG reader at two levels: the Huffman, quantization, frame and scan segment
 * readers on bytes built by hand, then whole streams through decodeImage. The segment tests put a
 * cursor at offset 2, past the marker, so the reader under test starts at the length field. The
 * MarkerGrammar tests pin down what the decoder does with unusual input, such as stray markers,
 * entropy data cut short, a second scan or a frame without lines.
 */
#include "JPEGTestStream.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Since 251 is prime, the samples repeat only after 251 positions, so a shifted or swapped sample
// shows up in a comparison. They run 0, 37, 74 and so on, and stay at or below 250, which fits 8
// bits.
JPEGTestStream::Image rampImage(int width, int height) {
    JPEGTestStream::Image image;
    image.width = width;
    image.height = height;
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < width * height; ++i) {
        samples.push_back(static_cast<std::uint16_t>((i * 37) % 251));
    }
    image.components.push_back(std::move(samples));
    return image;
}

// The lookup tables are local to this call, so the entries of lookup[0] are copied out for callers
// that want them. When the segment leaves lookup[0] unset, the caller's vector stays as it was.
HuffmanTable tableFromSegment(const Bytes& segment, std::vector<std::uint32_t>* entries = nullptr) {
    JPEGStreamCursor cursor(segment);
    cursor.pos = 2;  // after the marker
    HuffmanTable table;
    HuffmanLookupTables lookup;
    table.readTables(cursor, lookup);
    if (entries != nullptr && lookup[0]) {
        entries->assign(lookup[0]->begin(), lookup[0]->end());
    }
    return table;
}

// Entry i of counts is the number of codes of length i + 1. Values are handed out as 0, 1, 2 in
// order of code length, so a test can tell from the value which code an entry belongs to.
JPEGTestStream::HuffmanSpec codes(std::vector<std::uint8_t> counts) {
    JPEGTestStream::HuffmanSpec spec{std::move(counts), {}};
    std::uint8_t value = 0;
    for (const auto count : spec.counts) {
        for (int i = 0; i < count; ++i) {
            spec.values.push_back(value++);
        }
    }
    return spec;
}

// A code of length n fills 2^(8 - n) entries of block 0, each holding value + 256 * length.
// Lengths 1 to 8 take 128 + 64 + ... + 1 = 255 entries: entry 0 is 0 + 256 and entry 254 is 7 +
// 2048 = 2055. The one entry left, 255, points to block 1.
TEST(HuffmanLookupTable, OneCodePerLengthOneToEightLeavesEntry255ForTheFirstBlockPointer) {
    std::vector<std::uint32_t> entries;
    tableFromSegment(JPEGTestStream().dht(codes({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})).bytes(), &entries);
    std::size_t k = 0;
    for (std::uint32_t length = 1; length <= 8; ++length) {
        for (std::size_t i = 0; i < (std::size_t{1} << (8 - length)); ++i, ++k) {
            ASSERT_EQ(entries[k], (length - 1) + 256 * length) << "entry " << k;
        }
    }
    EXPECT_EQ(entries[255], HuffmanTable::MSB + 1);
    // Block 1 has no codes of its own, so its entries go on with pointers to blocks 2 to 255. At
    // 255 the numbering ends, and entry 254 stays 0.
    for (std::uint32_t t = 0; t < 254; ++t) {
        ASSERT_EQ(entries[256 + t], HuffmanTable::MSB + 2 + t) << "block 1 entry " << t;
    }
    EXPECT_EQ(entries[256 + 254], 0U);
}

TEST(HuffmanLookupTable, LongCodesThatFillABlockContinueInTheNext) {
    // Two 9-bit codes fill block 1 (128 entries each); the 10-bit code starts block 2.
    std::vector<std::uint32_t> entries;
    tableFromSegment(JPEGTestStream().dht(codes({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0})).bytes(), &entries);
    // No code has 8 bits or fewer, so block 0 holds nothing but pointers, to blocks 1 to 255.
    EXPECT_EQ(entries[0], HuffmanTable::MSB + 1);
    EXPECT_EQ(entries[254], HuffmanTable::MSB + 255);
    EXPECT_EQ(entries[256], 0U + 256 * 9);
    EXPECT_EQ(entries[256 + 128], 1U + 256 * 9);
    // A 10-bit code fills 2^(16 - 10) = 64 entries, here 512 to 575, each 2 + 2560 = 2562. Entry
    // 576 is the first one past it and must be untouched.
    EXPECT_EQ(entries[512], 2U + 256 * 10);
    EXPECT_EQ(entries[512 + 63], 2U + 256 * 10);
    EXPECT_EQ(entries[512 + 64], 0U);
}

TEST(HuffmanLookupTable, OneSegmentMayDefineSeveralTables) {
    auto segment = JPEGTestStream().dht(JPEGTestStream::standardTable(), 0, 1).bytes();
    const auto second = JPEGTestStream().dht(codes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, 3).bytes();
    // Skips the second segment's marker and length, four bytes, so that only its table definition
    // is joined to the first.
    segment.insert(segment.end(), second.begin() + 4, second.end());
    // The length field counts itself but not the marker, hence the 2. It is stored high byte first
    // and must be rewritten after the join, or the reader would stop after the first table.
    const auto length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    const auto table = tableFromSegment(segment);
    // The arrays are indexed by table number first and class second, the reverse of the order in
    // which dht takes them.
    EXPECT_EQ(table.tc[1][0], 1);
    EXPECT_EQ(table.tc[3][1], 1);
    EXPECT_EQ(table.th[0], 0);
    EXPECT_EQ(table.l[3][1][0], 2);
}

TEST(QuantizationTableSegment, HoldsSeveralTablesOfMixedPrecisionEndingExactlyAtItsLength) {
    // The first table is one byte 0x00 (8-bit entries, table 0) and 64 entries of 2. In 0x13 the
    // high half selects 16-bit entries and the low half table 3; its 128 bytes of 1 pair up to 64
    // entries of 0x0101 = 257.
    Bytes payload(1 + 64, 2);
    payload.front() = 0x00;
    payload.push_back(0x13);
    payload.insert(payload.end(), 128, 1);
    const auto segment = JPEGTestStream().segment(0xFFDB, payload).bytes();
    JPEGStreamCursor cursor(segment);
    cursor.pos = 2;
    QuantizationTable tables;
    tables.read(cursor, JPEGLosslessDecoder::TABLE);
    EXPECT_EQ(cursor.pos, segment.size());
    EXPECT_EQ(tables.precision[0], 8);
    EXPECT_EQ(tables.precision[3], 16);
    EXPECT_EQ(tables.tq[0], 1);
    EXPECT_EQ(tables.tq[1], 0);
    EXPECT_EQ(tables.tq[3], 1);
    // Entry 0 scaled by 90 * 90 >> 6, from 2 and from 257.
    EXPECT_EQ(tables.quantTables[0][0], (2 * 90 * 90) >> 6);
    EXPECT_EQ(tables.quantTables[3][0], (257 * 90 * 90) >> 6);
}

TEST(FrameHeaderSegment, ARepeatedComponentIdentifierReplacesTheEarlierEntry) {
    // Both components carry identifier 7, with sampling 2x1 and then 1x3. The component count
    // stays 2 although one entry is left, and entry 0 stays empty because entries are stored by
    // identifier, not by position.
    const auto segment = JPEGTestStream().segment(0xFFC3, {12, 0, 3, 0, 5, 2, 7, 0x21, 1, 7, 0x13, 2}).bytes();
    JPEGStreamCursor cursor(segment);
    cursor.pos = 2;
    FrameHeader frame;
    frame.read(cursor);
    EXPECT_EQ(frame.precision, 12);
    EXPECT_EQ(frame.dimY, 3);
    EXPECT_EQ(frame.dimX, 5);
    EXPECT_EQ(frame.numComp, 2);
    EXPECT_EQ(frame.components[7].hSamp, 1);
    EXPECT_EQ(frame.components[7].vSamp, 3);
    EXPECT_EQ(frame.components[7].quantTableSel, 2);
    EXPECT_EQ(frame.components[0].hSamp, 0);
}

TEST(ScanHeaderSegment, NoComponentsWithLength6IsReadWithoutError) {
    // Length 6 is the field itself plus four bytes: the count 0, the selection 7, an end byte, and
    // 0x12, which splits into 1 and 2.
    const auto segment = JPEGTestStream().segment(0xFFDA, {0, 7, 0, 0x12}).bytes();
    JPEGStreamCursor cursor(segment);
    cursor.pos = 2;
    ScanHeader scan;
    scan.read(cursor);
    EXPECT_EQ(scan.numComp, 0);
    EXPECT_EQ(scan.selection, 7);
    EXPECT_EQ(scan.ah, 1);
    EXPECT_EQ(scan.al, 2);
}

TEST(MarkerGrammar, ShortApplicationAndCommentSegmentsAndStrayMarkersArePassedOver) {
    const auto image = rampImage(6, 4);
    const auto coded = JPEGTestStream::encode(image);
    // After SOI: APP0, APP15 and COM with lengths 0, 1 and 2 (nothing skipped), a stray 0xFFFF,
    // RST3 and EOI words, which carry no length.
    auto stream = JPEGTestStream()
                      .soi()
                      .raw({0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xEF, 0x00, 0x01, 0xFF, 0xFE, 0x00, 0x02})
                      .raw({0xFF, 0xFF, 0xFF, 0xD3, 0xFF, 0xD9})
                      .segment(0xFFE1, {1, 2, 3})
                      .raw(Bytes(coded.begin() + 2, coded.end()))
                      .bytes();
    EXPECT_EQ(JPEGLosslessDecoder::decodeImage(stream).components.at(0), image.components[0]);
}

TEST(MarkerGrammar, EntropyDataEndingEarlyLeavesTheUncoveredSamplesAtZero) {
    const auto image = rampImage(16, 16);
    auto stream = JPEGTestStream::encode(image);
    stream.resize(stream.size() / 2);
    // A trailing 0xFF has lost the byte that followed it and would pair with the first byte of the
    // EOI appended below, so it is removed first.
    if (stream.back() == 0xFF) {
        stream.pop_back();
    }
    stream.insert(stream.end(), {0xFF, 0xD9});
    const auto decoded = JPEGLosslessDecoder::decodeImage(stream).components.at(0);
    // How many samples half the data yields depends on the code lengths, so the end of the
    // matching run is measured instead of being fixed.
    std::size_t covered = 0;
    while (covered < decoded.size() && decoded[covered] == image.components[0][covered]) {
        ++covered;
    }
    EXPECT_GT(covered, 0U);
    EXPECT_LT(covered, decoded.size());
    for (std::size_t i = covered; i < decoded.size(); ++i) {
        ASSERT_EQ(decoded[i], 0) << "sample " << i;
    }
}

TEST(MarkerGrammar, OnlyTheFirstScanIsDecoded) {
    const auto first = rampImage(5, 5);
    auto second = first;
    for (auto& sample : second.components[0]) {
        // 255 is odd, so 255 - sample never equals sample: the two images differ at every position
        // and decoding the wrong scan cannot pass.
        sample = static_cast<std::uint16_t>(255 - sample);
    }
    auto stream = JPEGTestStream::encode(first);
    stream.resize(stream.size() - 2);  // drop EOI
    const auto other = JPEGTestStream::encode(second);
    // The sum is 53: SOI 2, DHT 4 + 17 + 17 for its head, its class byte with 16 counts and its
    // values, SOF3 13. The bytes inserted thus begin at the second stream's SOS and end with its
    // EOI. A change of the standard table's size changes this offset.
    const std::size_t scanStart = 2 + 4 + 17 + 17 + 13;  // SOI, DHT, SOF3 of one component
    stream.insert(stream.end(), other.begin() + static_cast<std::ptrdiff_t>(scanStart), other.end());
    EXPECT_EQ(JPEGLosslessDecoder::decodeImage(stream).components.at(0), first.components[0]);
}

TEST(MarkerGrammar, FrameOfHeightZeroGivesEmptyListsAndReadsTheDNLSegment) {
    const auto stream = JPEGTestStream()
                            .soi()
                            .dht(JPEGTestStream::standardTable())
                            .sof(0xC3, 8, 0, 4, 1)
                            .sos(1, 1, 0)
                            .raw({0x3F})
                            .segment(0xFFDC, {0, 1})
                            .eoi()
                            .bytes();
    const auto image = JPEGLosslessDecoder::decodeImage(stream);
    EXPECT_EQ(image.height, 0);
    ASSERT_EQ(image.components.size(), 1U);
    EXPECT_TRUE(image.components[0].empty());
}

TEST(MarkerGrammar, ScanOfTwoComponentsGivesThreeListsOfZerosAndWithRestartsSAtTheFirstPosition) {
    for (const bool restarts : {false, true}) {
        auto builder = JPEGTestStream().soi().dht(JPEGTestStream::standardTable()).sof(0xC3, 12, 2, 3, 2);
        if (restarts) {
            // The call changes the builder in place and has to come before sos, so that the
            // restart interval is defined ahead of the scan. An interval of 3 is one row of this
            // image.
            builder.dri(3);
        }
        const auto stream = builder.sos(2, 1, 0).raw({0x12, 0x34}).eoi().bytes();
        const auto lists = JPEGLosslessDecoder::decodeImage(stream).components;
        ASSERT_EQ(lists.size(), 3U);
        for (const auto& list : lists) {
            std::vector<std::uint16_t> expected(6, 0);
            if (restarts) {
                // 2048 is half the range of 12-bit samples, 2^(12 - 1).
                expected[0] = 1 << 11;
            }
            EXPECT_EQ(list, expected) << (restarts ? "with" : "without") << " restarts";
        }
    }
}

}  // namespace
