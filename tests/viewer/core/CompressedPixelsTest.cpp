/*
 * Checks the reading of JPEG lossless pixel data in encapsulated DICOM files. Decoded samples are
 * compared with those of files DCMTK has decompressed, and the packed form from readPacked with a
 * packing of the doubles from readPixels. Two real streams are also joined into two-frame files
 * with different fragment layouts, to see that each frame gets its own data. The last test damages
 * a stream and expects a black image, not a failed read.
 */
#include "ReadFixture.h"

#include "viewer/core/ImageStack.h"
#include "viewer/core/PixelReader.h"

#include "support/DicomBuilder.h"

#include <gtest/gtest.h>

namespace {

// The first sample of every real pixel, in row order.
std::vector<double> firstSamples(const SampleImage& image) {
    std::vector<double> samples;
    // Rows in values are padded to a multiple of four pixels: width 67 gives 68, so row 1 starts
    // at pixel 68. The pad pixels are skipped, and for colour only the first of each pixel's
    // samples is taken.
    const auto padded = static_cast<std::size_t>((image.width + 3) / 4 * 4);
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
        for (std::size_t column = 0; column < static_cast<std::size_t>(image.width); ++column) {
            samples.push_back(image.values[(row * padded + column) * static_cast<std::size_t>(image.samplesPerPixel)]);
        }
    }
    return samples;
}

SampleImage readFrame(const ReadFixture& fixture, std::int64_t frame) {
    // Frame 0 is used for the single-frame fixtures, 1 and 2 for the two-frame files.
    auto image = PixelReader::readPixels(*fixture.file, fixture.data, fixture.offset, fixture.length, frame);
    EXPECT_TRUE(image);
    // A failed read is recorded above, and an empty image is returned so that the optional is
    // never dereferenced without a value.
    return image ? std::move(*image) : SampleImage{};
}

// A two-frame JPEG lossless file of the two streams, laid out in fragments as given.
std::vector<std::uint8_t> twoFrameFile(const std::vector<std::uint32_t>& offsetTable,
                                       const std::vector<std::vector<std::uint8_t>>& fragments) {
    // The 45 rows, 67 columns and 8 bits must match the streams passed in, which come from the
    // mono8 fixtures. An empty offsetTable stands for a file without frame offsets.
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.4.70")
        .element(0x0008, 0x0060, "CS", "OT")
        .us(0x0028, 0x0002, 1)
        .element(0x0028, 0x0008, "IS", "2 ")
        .us(0x0028, 0x0010, 45)
        .us(0x0028, 0x0011, 67)
        .us(0x0028, 0x0100, 8)
        .us(0x0028, 0x0101, 8)
        .us(0x0028, 0x0103, 0)
        .encapsulatedPixelData(offsetTable, fragments)
        .bytes();
}

}  // namespace

// DCMTK decompressed each fixture with dcmdjpeg: our reading of the compressed file must give
// the samples of our reading of DCMTK's uncompressed one.
TEST(CompressedPixels, LosslessFixturesDecodeToDcmtkSamples) {
    for (const std::string name : {"mono8", "mono8s", "mono12", "mono16", "mono16s", "mono16-sv7", "rgb8"}) {
        SCOPED_TRACE(name);
        const auto compressed = ReadFixture::read(jpegFixture(name + ".jpeg.dcm"));
        const auto oracle = ReadFixture::read(jpegFixture(name + ".dcmdjpeg.dcm"));
        // Makes sure the decoder is really under test: an uncompressed fixture would match its
        // twin without any decoding.
        ASSERT_TRUE(compressed.file->compressed.value_or(false));
        const auto decoded = readFrame(compressed, 0);
        const auto expected = readFrame(oracle, 0);
        // The full sizes must agree, padding included, while the next check looks at real pixels
        // only, so what the padding holds may differ.
        EXPECT_EQ(decoded.values.size(), expected.values.size());
        EXPECT_EQ(firstSamples(decoded), firstSamples(expected));
        if (expected.samplesPerPixel == 1) {
            EXPECT_EQ(decoded.highValue, expected.highValue);
            EXPECT_EQ(decoded.lowValue, expected.lowValue);
        }
    }
}

// A series load packs a decoded frame straight from its integers: every value it renders from
// and the extremes its window comes from are those of the rescaled doubles, packed, whatever the
// sign, depth, colour and rescale (0 and a fraction among them).
TEST(CompressedPixels, PackedFromTheDecodedIntegersAsFromTheDoubles) {
    // An empty member means the file has no such value, which is not the same as a slope of 1 or
    // an intercept of 0 being given.
    struct Rescale {
        std::optional<double> slope;
        std::optional<std::int64_t> intercept;
    };
    // A stored 100 becomes 57 with 0.5 and 7, and -100 with -2 and 100. The negative slope turns
    // the order round, so the largest stored sample gives the lowest value; slope 0 makes every
    // pixel 5; and 0.1 has no exact binary form, so any difference in rounding would show.
    const std::vector<Rescale> rescales = {{}, {1.0, -1024}, {0.5, 7}, {0.1, -3}, {-2.0, 100}, {0.0, 5}};
    for (const std::string name : {"mono8", "mono8s", "mono12s", "mono16", "mono16s", "mono16-sv7", "rgb8"}) {
        for (const Rescale& rescale : rescales) {
            SCOPED_TRACE(name + " slope " + std::to_string(rescale.slope.value_or(1.0)));
            auto fixture = ReadFixture::read(jpegFixture(name + ".jpeg.dcm"));
            // The rescale is set on the parsed file, not in its bytes, and must be in place before
            // both reads, so that they work from the same values.
            fixture.file->rescaleSlope = rescale.slope;
            fixture.file->rescaleIntercept = rescale.intercept;
            const auto doubles = PixelReader::readPixels(*fixture.file, fixture.data, fixture.offset, fixture.length, 0);
            const auto packed = PixelReader::readPacked(*fixture.file, fixture.data, fixture.offset, fixture.length, 0);
            ASSERT_TRUE(doubles && packed);
            // The packed read must not leave the array of doubles filled as well.
            EXPECT_TRUE(packed->values.empty());
            EXPECT_EQ(packed->decoded, doubles->decoded);
            EXPECT_EQ(packed->highValue, doubles->highValue);
            EXPECT_EQ(packed->lowValue, doubles->lowValue);
            EXPECT_EQ(packed->rawCapacity, doubles->rawCapacity);
            // The reference packs the doubles, given both the real width and the padded row
            // length, for example 67 and 68, with the slope and intercept the read reported.
            const auto expected = SampleBuffer::pack(
                doubles->values, static_cast<std::size_t>(doubles->samplesPerPixel),
                static_cast<std::size_t>(doubles->width), static_cast<std::size_t>((doubles->width + 3) / 4 * 4),
                static_cast<std::size_t>(doubles->height), doubles->slope, doubles->intercept);
            ASSERT_EQ(packed->packed.pixelCount(), expected.pixelCount());
            // Differences are counted, so a fault gives one failure with a number instead of one
            // for each pixel.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < expected.pixelCount(); ++i) {
                differing += packed->packed.value(i) != expected.value(i) ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u);
            // Packing from the integers may save memory but must not take more than packing from
            // the doubles.
            EXPECT_LE(packed->packed.byteSize(), expected.byteSize());
        }
    }
}

TEST(CompressedPixels, EachFrameDecodesItsOwnFragments) {
    const auto first = ReadFixture::read(jpegFixture("mono8.jpeg.dcm"));
    const auto second = ReadFixture::read(jpegFixture("mono8-sv1-pt3.jpeg.dcm"));
    const auto firstStream = first.firstFragment();
    const auto secondStream = second.firstFragment();
    const auto firstExpected = firstSamples(readFrame(first, 0));
    const auto secondExpected = firstSamples(readFrame(second, 0));
    // If both streams gave the same picture, a frame decoded from the other's fragments would go
    // unnoticed.
    ASSERT_NE(firstExpected, secondExpected);

    // The cut at 1000 bytes falls inside the stream, so neither part decodes alone; the stream
    // must be longer than that.
    const std::vector<std::uint8_t> head(firstStream.begin(), firstStream.begin() + 1000);
    const std::vector<std::uint8_t> tail(firstStream.begin() + 1000, firstStream.end());
    // Offsets count from the first fragment's item header, and each header takes 8 bytes. For a
    // stream of 3000 bytes the second frame starts at 8 + 1000 + 8 + 2000 = 3016, against 3008
    // when it is not split.
    const auto secondAt = static_cast<std::uint32_t>(8 + head.size() + 8 + tail.size());
    const struct {
        const char* layout;
        std::vector<std::uint32_t> table;
        std::vector<std::vector<std::uint8_t>> fragments;
    } layouts[] = {
        {"one fragment per frame, offset table",
         {0, static_cast<std::uint32_t>(8 + firstStream.size())},
         {firstStream, secondStream}},
        {"one fragment per frame, no table", {}, {firstStream, secondStream}},
        {"first frame split, offset table", {0, secondAt}, {head, tail, secondStream}},
        {"first frame split, no table", {}, {head, tail, secondStream}},
    };
    // The split layout without a table is the hardest: there are three fragments for two frames
    // and no offsets, so neither the fragment count nor a table shows where the second frame
    // starts.
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        const auto file = ReadFixture::fromBytes(twoFrameFile(layout.table, layout.fragments));
        ASSERT_EQ(file.file->frameList.size(), 2u);
        EXPECT_EQ(firstSamples(readFrame(file, 1)), firstExpected);
        EXPECT_EQ(firstSamples(readFrame(file, 2)), secondExpected);
    }
}

TEST(CompressedPixels, UndecodableStreamShowsAsZeros) {
    auto fixture = ReadFixture::read(jpegFixture("mono8.jpeg.dcm"));
    // Break the lossless frame header's marker: the stream no longer decodes.
    const auto& fragment = fixture.file->pixelFragments.at(0);
    // The bound keeps the two-byte look-ahead inside the fragment. Compressed data puts a zero
    // after each 0xFF byte, so 0xFF 0xC3 can only be a marker there.
    for (std::size_t i = 0; i + 1 < fragment.length; ++i) {
        auto& byte = fixture.data[static_cast<std::size_t>(fragment.offset) + i];
        if (byte == 0xFF && fixture.data[static_cast<std::size_t>(fragment.offset) + i + 1] == 0xC3) {
            // 0xC9 is also a frame header marker, but for arithmetic coding instead of lossless
            // Huffman coding.
            fixture.data[static_cast<std::size_t>(fragment.offset) + i + 1] = 0xC9;
        }
    }
    // readFrame itself expects an image here, so a stream that can't be decoded must still give a
    // result of the full size.
    const auto image = readFrame(fixture, 0);
    // All 3015 real pixels must be zero, with no partly decoded rows left in, and both extremes
    // must be zero to match.
    EXPECT_EQ(firstSamples(image), std::vector<double>(45 * 67, 0.0));
    EXPECT_EQ(image.highValue, 0);
    EXPECT_EQ(image.lowValue, 0);
}
