/*
 * Encodes synthetic images with JPEGTestStream and checks that the decoder gives the samples back,
 * for a range of precisions, predictors, point transforms and restart intervals. Each stream goes
 * through decodeBothWays(), which also compares the unchecked decoding with the guarded one. A
 * last suite wraps streams in DICOM files, lets dcmdjpeg unpack them and compares the results, so
 * a misreading of the restart rules shared by encoder and decoder would show; it is skipped when
 * the tool is absent.
 */
#include "JPEGFixtureFile.h"
#include "JPEGTestStream.h"
#include "jpeg/JPEGLosslessDecoder.h"
#include "support/DcmtkTool.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Image = JPEGTestStream::Image;
using Options = JPEGTestStream::Options;

// Noise over a gradient, with runs of the extremes so that every category occurs.
Image testImage(int width, int height, int precision, int components, std::uint32_t seed) {
    Image image{width, height, precision, {}};
    const std::uint32_t max = (1U << precision) - 1;
    for (int c = 0; c < components; ++c) {
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Unsigned arithmetic wraps, so the same seed gives the same image on each
                // platform. The seed runs on from one component to the next, so their noise
                // differs.
                seed = seed * 1664525U + 1013904223U;
                // The step max / 64 + 1 scales the gradient to the precision, 4 for 8 bits and 64
                // for 12, and the mask lets the sum wrap within the range instead of leaving it.
                std::uint32_t value =
                    (static_cast<std::uint32_t>(x * 7 + y * 3 + c * 11) * (max / 64 + 1) + ((seed >> 16) & 31)) & max;
                if (y % 5 == 2) {
                    value = (x % 2 == 0) ? 0 : max;
                }
                if (y % 7 == 4) {
                    value = (x % 2 == 0) ? 0 : (1U << (precision - 1));
                }
                samples.push_back(static_cast<std::uint16_t>(value));
            }
        }
        image.components.push_back(std::move(samples));
    }
    return image;
}

std::vector<std::vector<std::uint16_t>> decodeBothWays(const std::vector<std::uint8_t>& stream) {
    JPEGLosslessDecoder guarded(stream);
    guarded.setUncheckedDecoding(false);
    const auto reference = guarded.decode();
    auto fast = JPEGLosslessDecoder::decodeImage(stream).components;
    // ASSERT macros need a void function; here a mismatch is recorded and the caller still gets
    // the samples.
    EXPECT_EQ(fast, reference) << "the unchecked paths disagree with the guarded reader";
    return fast;
}

// A restart interval of 0 means none. The seed is last so that the rows can leave it out; the one
// row that sets it needs a particular image.
struct RoundTripCase {
    const char* name;
    int width;
    int height;
    int precision;
    int components;
    int predictor;
    int pointTransform;
    int restartInterval;
    std::uint32_t seed = 7;
};

// Streams from an independent T.81 encoder decode back to the samples coded.
const RoundTripCase kRoundTrips[] = {
    {"Precision2", 13, 9, 2, 1, 1, 0, 0},
    {"Precision8Predictor1", 40, 30, 8, 1, 1, 0, 0},
    {"Precision8Predictor4", 40, 30, 8, 1, 4, 0, 0},
    {"Precision12Predictor5", 33, 17, 12, 1, 5, 0, 0},
    {"Precision12Predictor7", 33, 17, 12, 1, 7, 0, 0},
    {"Precision16Predictor2", 31, 19, 16, 1, 2, 0, 0},
    {"Precision16Predictor3", 31, 19, 16, 1, 3, 0, 0},
    {"Precision16Predictor6", 31, 19, 16, 1, 6, 0, 0},
    {"PointTransform", 31, 19, 12, 1, 6, 3, 0},
    {"RestartEveryLinePredictor1", 24, 10, 12, 1, 1, 0, 24},
    {"RestartEveryLinePredictor4", 24, 10, 12, 1, 4, 0, 24},
    {"RestartEveryTwoLinesPredictor7", 24, 10, 16, 1, 7, 0, 48},
    {"RestartEveryLinePredictor6WithPointTransform", 24, 10, 16, 1, 6, 2, 24},
    {"ThreeComponents", 21, 11, 8, 3, 1, 0, 0},
    {"ThreeComponentsPredictor5Restarts", 21, 11, 8, 3, 5, 0, 21},
    {"ThreeComponents16Bit", 21, 11, 16, 3, 1, 0, 0},
    {"OneLine", 50, 1, 8, 1, 2, 0, 0},
    {"OneColumn", 1, 50, 8, 1, 2, 0, 0},
    // Line 4 of this image ends its restart interval with a category-16 code that ends right
    // before the RST marker.
    {"IntervalEndingRightBeforeItsMarker", 20, 9, 16, 1, 7, 0, 20, 17},
};

class LosslessRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LosslessRoundTrip, DecodesTheCodedSamples) {
    const auto& row = GetParam();
    const auto image = testImage(row.width, row.height, row.precision, row.components, row.seed);
    Options options;
    options.predictor = row.predictor;
    options.pointTransform = row.pointTransform;
    options.restartInterval = row.restartInterval;
    const auto decoded = decodeBothWays(JPEGTestStream::encode(image, options));
    ASSERT_EQ(decoded.size(), row.components == 1 ? 1U : 3U);
    for (std::size_t c = 0; c < decoded.size(); ++c) {
        auto expected = image.components[c];
        for (auto& sample : expected) {
            // The point transform drops low bits for good, and the decoder shifts what is left
            // back up: with 3, 0xABC comes back as 0xAB8.
            sample = static_cast<std::uint16_t>((sample >> row.pointTransform) << row.pointTransform);
        }
        EXPECT_EQ(decoded[c], expected) << "component " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Encoder, LosslessRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LosslessDecoding, RestartMarkersAreAcceptedInAnyOrder) {
    const auto image = testImage(16, 12, 8, 1, 3);
    Options options;
    // Two lines of 16, so the 12 lines make six intervals and use each of the five entries below
    // once.
    options.restartInterval = 32;
    options.restartNumbers = {5, 5, 0, 7, 2};
    EXPECT_EQ(decodeBothWays(JPEGTestStream::encode(image, options)).at(0), image.components[0]);
}

TEST(LosslessDecoding, RestartIntervalRunningPastTheImageDecodesWithoutStoringTheExtraPositions) {
    const auto image = testImage(10, 7, 12, 1, 5);
    Options options;
    options.restartInterval = 30;
    options.extraPositions = 20;  // the last interval holds 10 positions of the image and 20 more
    // The comparison covers the size as well, so it fails if more than the 70 image samples are
    // returned.
    EXPECT_EQ(decodeBothWays(JPEGTestStream::encode(image, options)).at(0), image.components[0]);
}

TEST(LosslessDecoding, SofZeroAndSofOneFramesDecodeLikeLossless) {
    const auto image = testImage(9, 9, 8, 1, 9);
    // Only the marker byte changes: the entropy data is still coded losslessly.
    for (const int frameMarker : {0xC0, 0xC1, 0xC7}) {
        Options options;
        options.frameMarker = frameMarker;
        EXPECT_EQ(decodeBothWays(JPEGTestStream::encode(image, options)).at(0), image.components[0]) << frameMarker;
    }
}

// The closing marker may follow the last sample's code with no fill bits when its difference
// is 0; that sample is still decoded.
TEST(LosslessDecoding, LastSampleWhoseCodeEndsRightBeforeTheMarkerIsKept) {
    // Width starts at 2 so that the last sample has a left neighbour. Widths are tried until the
    // coded bits fill whole bytes; then encode() adds no padding and EOI comes right after the
    // last code.
    for (int width = 2; width < 40; ++width) {
        auto image = testImage(width, 3, 8, 1, 11);
        auto& samples = image.components[0];
        samples.back() = samples[samples.size() - 2];  // difference 0 under predictor 1
        if (JPEGTestStream::codedBits(image) % 8 != 0) {
            continue;
        }
        EXPECT_EQ(decodeBothWays(JPEGTestStream::encode(image)).at(0), samples);
        return;
    }
    FAIL() << "no test image ended on a byte boundary";
}

bool dcmdjpegAvailable() {
    return DcmtkTool::available("dcmdjpeg");
}

// Wraps one stream as the encapsulated pixel data of a minimal secondary capture file.
std::vector<std::uint8_t> dicomFile(const Image& image, const std::vector<std::uint8_t>& stream) {
    auto fragment = stream;
    // DICOM fragments must have an even length; the extra 0 comes after the end of the JPEG
    // stream.
    if (fragment.size() % 2 != 0) {
        fragment.push_back(0);
    }
    const bool color = image.components.size() == 3;
    const auto bitsAllocated = static_cast<std::uint16_t>(image.precision > 8 ? 16 : 8);
    DicomBuilder builder;
    // This transfer syntax is JPEG Lossless, Process 14, which allows any predictor. The explicit
    // size 26 keeps the NUL that pads the class UID to an even length; without it the string would
    // end before the NUL.
    builder.fileMeta("1.2.840.10008.1.2.4.57")
        .element(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7\0", 26))
        .element(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1125.99.1")
        .us(0x0028, 0x0002, static_cast<std::uint16_t>(image.components.size()))
        .element(0x0028, 0x0004, "CS", color ? "RGB " : "MONOCHROME2 ");
    if (color) {
        builder.us(0x0028, 0x0006, 0);
    }
    builder.us(0x0028, 0x0010, static_cast<std::uint16_t>(image.height))
        .us(0x0028, 0x0011, static_cast<std::uint16_t>(image.width))
        .us(0x0028, 0x0100, bitsAllocated)
        .us(0x0028, 0x0101, static_cast<std::uint16_t>(image.precision))
        .us(0x0028, 0x0102, static_cast<std::uint16_t>(image.precision - 1))
        .us(0x0028, 0x0103, 0)
        .encapsulatedPixelData({}, {fragment});
    return builder.bytes();
}

struct DcmdjpegCase {
    const char* name;
    int predictor;
    int restartInterval;
    int precision;
};

// Restart intervals, which dcmcjpeg cannot make: the first line of every interval predicts
// from the left (T.81 H.1.2.1), as dcmdjpeg decodes it.
const DcmdjpegCase kRestartCases[] = {
    {"Predictor1", 1, 20, 8}, {"Predictor2", 2, 20, 12}, {"Predictor3", 3, 40, 16}, {"Predictor4", 4, 20, 12},
    {"Predictor5", 5, 60, 8}, {"Predictor6", 6, 20, 16}, {"Predictor7", 7, 20, 16},
};

class RestartStreamLikeDcmdjpeg : public testing::TestWithParam<DcmdjpegCase> {};

TEST_P(RestartStreamLikeDcmdjpeg, DecodesLikeDcmdjpeg) {
    if (!dcmdjpegAvailable()) {
        GTEST_SKIP() << "dcmdjpeg is not installed (scripts/install-deps.sh installs it)";
    }
    const auto& row = GetParam();
    // At width 20, the intervals 20, 40 and 60 in the table cover one, two and three whole lines.
    const auto image = testImage(20, 9, row.precision, 1, 17);
    Options options;
    options.predictor = row.predictor;
    options.restartInterval = row.restartInterval;
    const auto stream = JPEGTestStream::encode(image, options);
    TempFolder folder;
    const auto compressed = folder.write("restart.dcm", dicomFile(image, stream));
    const auto decompressed = folder.path() / "restart-dcmdjpeg.dcm";
    std::string log;
    ASSERT_EQ(DcmtkTool::run("dcmdjpeg", {compressed.string(), decompressed.string()}, &log), 0) << log;
    const auto reference = JPEGFixtureFile::read(decompressed).nativeSamples();

    const auto decoded = decodeBothWays(stream).at(0);
    // Checked first because the slice below reads decoded.size() samples from the reference, which
    // may be longer through padding.
    ASSERT_GE(reference.size(), decoded.size());
    EXPECT_EQ(decoded, std::vector<std::uint16_t>(reference.begin(),
                                                  reference.begin() + static_cast<std::ptrdiff_t>(decoded.size())));
}

INSTANTIATE_TEST_SUITE_P(Encoder, RestartStreamLikeDcmdjpeg, testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
