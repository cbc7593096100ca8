/*
 * Scans fixture images into the harness's tree, puts erasers on the scanned series, runs the
 * anonymizer in save-only mode and compares the saved pixels with pixels worked out here. DCMTK
 * reads both the sources and the results, so the comparison does not lean on the anonymizer's own
 * reader. Each test keeps one order: scan, choose the destination, add the erasers under the
 * tree's mutex, run, then look at the output folder. The first suite checks the filled samples
 * byte by byte, the colour series checks which files of a series are decoded, and the last test
 * checks that compressed pixels stay as they are without erasers.
 */
#include "AnonymizerFixtures.h"
#include "GroupLengths.h"

#include "support/TempFolder.h"
#include "dicom/PatientInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// One run over one source image, with the sample values that the erased areas must hold
// afterwards.
struct EraserCase {
    // Key into SourceImages, and also the name of the generated test, so it must be unique within
    // a suite.
    std::string source;
    // One sample value for each frame, in frame order. expectedPixels indexes it by frame, so it
    // needs at least as many entries as the image has frames.
    std::vector<std::int64_t> fillPerFrame;
    // Set for JPEG lossless sources; it turns on the checks that the output was written
    // uncompressed.
    bool compressed = false;
};

// GoogleTest finds this by argument lookup and prints the source's name for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const EraserCase& c, std::ostream* out) {
    *out << c.source;
}

// An eraser in whole pixels. It feeds both the eraser put on the series and the expected pixels,
// so the two cannot drift apart. The seq is a one-based number that counts here for the single
// mode alone.
struct Rectangle {
    EraseMode mode;
    std::int64_t seq;
    std::int64_t x, y, w, h;
};

// A multi-mode rectangle for every image, and a single-mode one for image 2
// only (the second frame of a multi-frame file), along the bottom edge.
const std::vector<Rectangle> rectangles = {
    {EraseMode::multi, 1, 2, 3, 5, 4},
    {EraseMode::single, 2, 10, 0, 6, 2},
};

// The stored samples with the rectangles filled, worked out independently of
// the product: y counts from the bottom edge.
std::vector<std::uint8_t> expectedPixels(const SourceImage& image, std::vector<std::uint8_t> pixels,
                                         const EraserCase& c) {
    // The arithmetic assumes colour by pixel, with the samples of one pixel side by side. Sources
    // stored by plane must be passed in that layout and rearranged afterwards.
    const std::int64_t pixelBytes = image.bytesPerSample * image.samplesPerPixel;
    const std::int64_t frameBytes = image.width * image.height * pixelBytes;
    for (std::int64_t f = 0; f < image.frames; ++f) {
        const auto fill = static_cast<std::uint32_t>(c.fillPerFrame[static_cast<std::size_t>(f)]);
        for (const Rectangle& r : rectangles) {
            // In a three-frame file the single-mode rectangle with seq 2 fills only the frame
            // where f is 1. In a single-frame file it must leave no mark.
            const bool applies = r.mode == EraseMode::multi || (image.frames > 1 && f + 1 == r.seq);
            if (!applies) {
                continue;
            }
            for (std::int64_t row = 0; row < r.h; ++row) {
                // Rows are stored from the top, so the vertical position is flipped. With a height
                // of 30, y 3 and h 4 cover the stored rows 26 down to 23.
                const std::int64_t stored = image.height - 1 - (r.y + row);
                for (std::int64_t x = r.x; x < r.x + r.w; ++x) {
                    for (std::int64_t s = 0; s < image.samplesPerPixel; ++s) {
                        // For a 40 pixel wide image with one 16-bit sample, stored row 26 and x 2
                        // in the first frame give (26 * 40 + 2) * 2 = byte 2084.
                        const std::int64_t at =
                            f * frameBytes + (stored * image.width + x) * pixelBytes + s * image.bytesPerSample;
                        for (std::int64_t b = 0; b < image.bytesPerSample; ++b) {
                            // The low byte goes first: 1064 is 0x0428, so a 16-bit sample becomes
                            // 28 04. An 8-bit sample takes the low byte alone.
                            pixels[static_cast<std::size_t>(at + b)] = static_cast<std::uint8_t>(fill >> (8 * b));
                        }
                    }
                }
            }
        }
    }
    return pixels;
}

class Erasers : public testing::TestWithParam<EraserCase> {};

TEST_P(Erasers, FillTheRectanglesAndLeaveEveryOtherSample) {
    const EraserCase& c = GetParam();
    const SourceImage& source = SourceImages::get()[c.source];
    RunHarness harness;
    const TempFolder out;
    harness.scan({source.path});
    harness.chooseSaveOnly(out.path(), "Erased");
    {
        // The erasers belong to the scanned series, so they can be added only after the scan. The
        // inner scope releases the mutex before the run starts.
        const std::lock_guard lock(harness.tree.mutex);
        Series& series = *harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0);
        for (const Rectangle& r : rectangles) {
            series.erasers.emplace_back(r.mode, r.seq, static_cast<double>(r.x), static_cast<double>(r.y),
                                        static_cast<double>(r.w), static_cast<double>(r.h), source.width,
                                        source.height);
        }
    }
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    // Stops the test here, because everything below reads files[0].
    ASSERT_EQ(files.size(), 1u);
    const DumpResult dump = dcmdumpOf(files[0]);
    ASSERT_TRUE(dump.clean) << dump.text;
    // Decoding shortens the transfer syntax's value: the meta group loses bytes.
    expectGroupLengthsHold(files[0]);
    if (c.compressed) {
        // Written uncompressed: explicit VR little endian, ending with the pixels.
        EXPECT_NE(dump.lines.at("(0002,0010)").find("=LittleEndianExplicit"), std::string::npos);
        EXPECT_EQ(dump.order.back(), "(7fe0,0010)");
    }
    const std::vector<std::uint8_t> original = dcmtkPixels(source.path);
    // expectedPixels writes at offsets computed from the fixture's geometry without checking them,
    // so the buffer must have exactly this size first.
    ASSERT_EQ(static_cast<std::int64_t>(original.size()),
              source.frames * source.width * source.height * source.bytesPerSample * source.samplesPerPixel);
    std::vector<std::uint8_t> expected = expectedPixels(source, source.byPlane ? source.pixels : original, c);
    if (source.byPlane) {
        // The rectangles by pixel, then each frame's samples plane by plane, as DCMTK laid out
        // the source: a sample burned in the wrong plane or frame shows.
        ASSERT_EQ(original, inPlanes(source, source.pixels));
        // Filling happens by pixel and the rearranging comes after it; the other way round, the
        // offsets in expectedPixels would hit the wrong samples.
        expected = inPlanes(source, expected);
        // Written in the layout it came in.
        EXPECT_EQ(dump.lines.at("(0028,0006)"), dcmdumpOf(source.path).lines.at("(0028,0006)"));
        EXPECT_EQ(dump.lines.at("(0002,0010)"), dcmdumpOf(source.path).lines.at("(0002,0010)"));
    }
    const std::vector<std::uint8_t> written = dcmtkPixels(files[0]);
    ASSERT_EQ(written.size(), expected.size());
    // Counting the differing bytes keeps a failure message to one number instead of two printed
    // pixel buffers.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        differing += written[i] != expected[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " bytes";
}

// The three values for multi differ on purpose: a frame filled with its neighbour's value would
// show. The lambda turns the source's key into the test name, which GoogleTest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(NativeSources, Erasers,
                         testing::Values(EraserCase{"ct", {1064}}, EraserCase{"ctBig", {1064}},
                                         EraserCase{"ctImplicit", {1064}}, EraserCase{"mono8", {100}},
                                         EraserCase{"multi", {10, 20, 30}}, EraserCase{"rgb", {128}},
                                         EraserCase{"rgbBig", {128}}, EraserCase{"rgbPlanes", {128}}, EraserCase{"rgbPlanesOB", {128}},
                                         EraserCase{"rgbPlanesBig", {128}}, EraserCase{"rgb16Frames", {128, 128}},
                                         EraserCase{"rgb16FramesPlanes", {128, 128}},
                                         EraserCase{"rgb16FramesPlanesBig", {128, 128}}),
                         [](const auto& info) { return info.param.source; });

// The same rectangles and fill values as for the native sources, so decoding must lead to the same
// result as reading the samples directly.
INSTANTIATE_TEST_SUITE_P(JpegLosslessSources, Erasers,
                         testing::Values(EraserCase{"ctJpeg", {1064}, true},
                                         EraserCase{"multiJpeg", {10, 20, 30}, true},
                                         EraserCase{"rgbJpeg", {128}, true}),
                         [](const auto& info) { return info.param.source; });

}  // namespace

namespace {

// Saves ctJpeg with the given erasers on its series and returns the output's dump.
DumpResult saveCompressed(const std::vector<Eraser>& erasers, std::vector<std::uint8_t>& pixels) {
    const SourceImage& source = SourceImages::get()["ctJpeg"];
    RunHarness harness;
    const TempFolder out;
    harness.scan({source.path});
    harness.chooseSaveOnly(out.path(), std::nullopt);
    {
        const std::lock_guard lock(harness.tree.mutex);
        // Replaces the whole list, so an empty argument leaves the series without erasers.
        harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->erasers = erasers;
    }
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    EXPECT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    // ASSERT macros return void and cannot be used in a function with a result, so the failure is
    // added by hand. The caller's pixels stay untouched in this case.
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " files written";
        return {};
    }
    pixels = dcmtkPixels(files[0]);
    return dcmdumpOf(files[0]);
}

// Two JPEG lossless colour images of one series, each declaring colour by pixel (0) or by plane
// (1), with an eraser on one of them, on both or on none.
struct ColourSeriesCase {
    std::string name;
    // Indexed by image number minus one: {0, 1} means image 1 by pixel and image 2 by plane.
    std::array<int, 2> planar;
    // The image a single-mode eraser is drawn on; 0: a multi-mode eraser, every image.
    std::optional<std::int64_t> erased;
};

void PrintTo(const ColourSeriesCase& c, std::ostream* out) {
    *out << c.name;
}

class CompressedColourSeries : public testing::TestWithParam<ColourSeriesCase> {};

TEST_P(CompressedColourSeries, EveryFileIsWrittenAndOnlyTheErasedOnesAreDecoded) {
    const ColourSeriesCase& c = GetParam();
    const SourceImages& sources = SourceImages::get();
    // For planar {0, 1} this picks rgbJpeg1Planar0 and rgbJpeg2Planar1. The position in the array
    // is later used to find the source of an output file.
    const std::array<const SourceImage*, 2> images = {
        &sources["rgbJpeg1Planar" + std::to_string(c.planar[0])],
        &sources["rgbJpeg2Planar" + std::to_string(c.planar[1])]};
    RunHarness harness;
    const TempFolder out;
    harness.scan({images[0]->path, images[1]->path});
    harness.chooseSaveOnly(out.path(), "Erased");
    const std::int64_t x = 3, y = 2, w = 6, h = 5;
    {
        const std::lock_guard lock(harness.tree.mutex);
        Series& series = *harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0);
        // Both images must have landed in the same series; otherwise the eraser list below would
        // not cover them both.
        ASSERT_EQ(series.FileList.size(), 2u);
        if (c.erased) {
            const EraseMode mode = *c.erased == 0 ? EraseMode::multi : EraseMode::single;
            // An erased value of 0 gives a multi-mode eraser with seq 1, as max keeps the number
            // from dropping below one. A value of 2 gives a single-mode eraser with seq 2.
            series.erasers.emplace_back(mode, std::max<std::int64_t>(*c.erased, 1), x, y, w, h, images[0]->width,
                                        images[0]->height);
        }
    }
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 2u) << harness.observer->report;

    // The decoded source, colour by pixel, with the rectangle at the window centre (128, no
    // window given); y counts from the bottom edge.
    const std::vector<std::uint8_t> decoded = dcmtkPixels(sources["rgbJpeg1Planar0"].path);
    // One buffer serves for both images and both declared layouts, so the fixtures must all decode
    // to the same samples.
    std::vector<std::uint8_t> erasedPixels = decoded;
    const SourceImage& geometry = *images[0];
    for (std::int64_t row = y; row < y + h; ++row) {
        // With y 2 and h 5 this covers the stored rows from height - 3 up to height - 7.
        const std::int64_t stored = geometry.height - 1 - row;
        for (std::int64_t column = x; column < x + w; ++column) {
            for (std::int64_t s = 0; s < 3; ++s) {
                erasedPixels[static_cast<std::size_t>((stored * geometry.width + column) * 3 + s)] = 128;
            }
        }
    }
    for (const auto& file : files) {
        const DumpResult dump = dcmdumpOf(file);
        ASSERT_TRUE(dump.clean) << dump.text;
        // The instance number in the output tells which source it came from, so the order in which
        // the files are listed does not matter.
        const std::int64_t number = dump.lines.at("(0020,0013)").find("[2]") != std::string::npos ? 2 : 1;
        const SourceImage& source = *images[static_cast<std::size_t>(number - 1)];
        const DumpResult sourceDump = dcmdumpOf(source.path);
        // Without an eraser this is false for both files, with 0 it is true for both, and
        // otherwise it is true for the image of that number alone.
        const bool erased = c.erased && (*c.erased == 0 || *c.erased == number);
        SCOPED_TRACE("image " + std::to_string(number));
        if (erased) {
            EXPECT_NE(dump.lines.at("(0002,0010)").find("=LittleEndianExplicit"), std::string::npos);
            // Written colour by pixel, as the decoder gives the samples, and declared so.
            EXPECT_NE(dump.lines.at("(0028,0006)").find("US 0 "), std::string::npos) << dump.lines.at("(0028,0006)");
            expectGroupLengthsHold(file);
            EXPECT_EQ(dcmtkPixels(file), erasedPixels);
        } else {
            // A file without an eraser of its own must keep its transfer syntax, planar
            // configuration and pixel element, even when its neighbour in the series is decoded.
            for (const char* tag : {"(0002,0010)", "(0028,0006)", "(7fe0,0010)"}) {
                EXPECT_EQ(dump.lines.at(tag), sourceDump.lines.at(tag));
            }
            EXPECT_EQ(dcmtkPixels(file), dcmtkPixels(source.path));
        }
    }
}

// In the first case image 1 is decoded and rewritten while image 2, declared by plane, must come
// out still compressed. The second case swaps the roles, and the last two cover all images and
// none.
INSTANTIATE_TEST_SUITE_P(
    JpegLosslessColour, CompressedColourSeries,
    testing::Values(ColourSeriesCase{"ByPlaneBesideAnErasedImage", {0, 1}, 1},
                    ColourSeriesCase{"ByPlaneErased", {0, 1}, 2},
                    ColourSeriesCase{"ByPlaneErasedBesideByPixel", {1, 0}, 1},
                    ColourSeriesCase{"ByPixelBesideAnErasedImage", {0, 0}, 2},
                    ColourSeriesCase{"ByPlaneEveryImageErased", {1, 1}, 0},
                    ColourSeriesCase{"ByPlaneNoEraser", {1, 1}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The counterpart to the erased JPEG cases: with nothing to fill, the run has no reason to decode,
// so the transfer syntax and the pixel element must match the source.
TEST(CompressedSources, WithoutErasersTheEncapsulatedPixelsStay) {
    std::vector<std::uint8_t> pixels;
    const DumpResult dump = saveCompressed({}, pixels);
    ASSERT_TRUE(dump.clean) << dump.text;
    EXPECT_NE(dump.lines.at("(0002,0010)").find("=JPEGLossless"), std::string::npos) << dump.lines.at("(0002,0010)");
    EXPECT_EQ(dump.lines.at("(7fe0,0010)"), dcmdumpOf(SourceImages::get()["ctJpeg"].path).lines.at("(7fe0,0010)"));
    EXPECT_EQ(pixels, dcmtkPixels(SourceImages::get()["ctJpeg"].path));
}

}  // namespace
