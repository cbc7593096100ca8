/*
 * Checks how raw pixel bytes become the sample values kept for an image: sample size, sign, byte
 * order, rescaling, row padding and frame offset. A table of small files is run through one test
 * that compares kept values, sizes and recorded extremes, or for a refused file that nothing was
 * changed. The last two tests look at refusals more closely: the console lines for short data, and
 * declared sizes far beyond the bytes present. Each read gets a fresh stack or one without
 * entries, so index 0 is the image just read.
 */
#include "ImageFixtures.h"

#include "viewer/core/ImageStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {

// One file and what reading it must give. For a case that must fail, only the name, the builder,
// the frame and ok are used.
struct ReadCase {
    std::string name;
    // A builder rather than a finished file, since reading writes the extremes back into the
    // record.
    std::function<PixelFile()> make;
    // 0 reads the file as a single image; from 1 up it selects frameList[frame - 1].
    std::int64_t frame;
    bool ok;
    // Indices count samples with the row padding included, not pixels.
    std::map<std::size_t, double> values;  // index -> expected value
    // Padded width times height times samples per pixel: 512 * 2 * 1 = 1024 in the first case.
    std::size_t valueCount;
    // The extremes are those of the real samples after rescaling; padding zeros do not count, so a
    // low of 1 can stand beside padding.
    std::int64_t high;
    std::int64_t low;
};

PixelFile grey(std::int64_t width, std::int64_t height, std::int64_t bits) {
    PixelFile f;
    f.geometry(width, height, bits);
    return f;
}

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    cases.push_back({"odd width is padded to a multiple of four",
                     [] {
                         auto f = grey(510, 2, 16);
                         // The file holds 510 * 2 = 1020 samples without padding. The second row
                         // starts at kept index 512, so the last sample, v[1019], lands at 512 +
                         // 509 = 1021.
                         std::vector<std::uint16_t> v(1020, 9);
                         v[0] = 1;
                         v[1019] = 700;
                         return f.samples16(v);
                     },
                     0,
                     true,
                     {{0, 1}, {509, 9}, {510, 0}, {511, 0}, {512, 9}, {1021, 700}, {1022, 0}, {1023, 0}},
                     1024,
                     700,
                     1});
    cases.push_back({"unsigned 8-bit",
                     [] {
                         return grey(2, 1, 8).pixels({0xFF, 0x01});
                     },
                     0,
                     true,
                     {{0, 255}, {1, 1}, {2, 0}},
                     4,
                     255,
                     1});
    cases.push_back({"signed 8-bit is sign-extended",
                     [] {
                         // 0xFF is -1 as a signed byte, where the case above reads the same byte
                         // as 255.
                         auto f = grey(2, 1, 8).pixels({0xFF, 0x7F});
                         f.file->pixelRepresentation = 1;
                         return f;
                     },
                     0,
                     true,
                     {{0, -1}, {1, 127}},
                     4,
                     127,
                     -1});
    cases.push_back({"signed 16-bit with rescale intercept",
                     [] {
                         // Little endian 0xFC18 is -1000 signed, and -1000 - 1024 = -2024.
                         auto f = grey(1, 1, 16).pixels({0x18, 0xFC});
                         f.file->pixelRepresentation = 1;
                         f.file->rescaleSlope = 1.0;
                         f.file->rescaleIntercept = -1024;
                         return f;
                     },
                     0,
                     true,
                     {{0, -2024}},
                     4,
                     -2024,
                     -2024});
    cases.push_back({"unsigned 16-bit big endian with slope",
                     [] {
                         // Big endian 0x0100 is 256 and 0x0002 is 2; half of each is 128 and 1.
                         // Read in the other order the first would be 1.
                         auto f = grey(2, 1, 16).pixels({0x01, 0x00, 0x00, 0x02});
                         f.file->bigEndian = true;
                         f.file->rescaleSlope = 0.5;
                         return f;
                     },
                     0,
                     true,
                     {{0, 128}, {1, 1}},
                     4,
                     128,
                     1});
    cases.push_back({"unsigned 32-bit big endian",
                     [] {
                         auto f = grey(1, 1, 32).pixels({0x00, 0x01, 0x00, 0x00});
                         f.file->bigEndian = true;
                         return f;
                     },
                     0,
                     true,
                     {{0, 65536}},
                     4,
                     65536,
                     65536});
    cases.push_back({"signed 32-bit keeps all its bits",
                     [] {
                         // 0x00010000 is 65536 and 0xFFFFFEFF is -257. Cut down to 16 bits the
                         // first would become 0, so the case shows that the upper half is kept.
                         auto f = grey(2, 1, 32).pixels({0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF});
                         f.file->bigEndian = true;
                         f.file->pixelRepresentation = 1;
                         return f;
                     },
                     0,
                     true,
                     {{0, 65536}, {1, -257}},
                     4,
                     65536,
                     -257});
    cases.push_back({"bits allocated 12 reads one byte per sample",
                     [] {
                         // Whole bytes per sample come from integer division, 12 / 8 = 1, so the
                         // two bytes are two samples.
                         return grey(2, 1, 12).pixels({0x05, 0x06});
                     },
                     0,
                     true,
                     {{0, 5}, {1, 6}},
                     4,
                     6,
                     5});
    cases.push_back({"bits allocated 1 reads nothing: every value is the intercept",
                     [] {
                         // 1 / 8 gives no whole byte, so the raw value is 0 and only the intercept
                         // of 3 is left. The single byte is still needed, as 8 pixels of one bit
                         // fill it.
                         auto f = grey(8, 1, 1).pixels({0xAA});
                         f.file->rescaleIntercept = 3;
                         return f;
                     },
                     0,
                     true,
                     {{0, 3}, {7, 3}},
                     8,
                     3,
                     3});
    cases.push_back({"three samples per pixel are consecutive",
                     [] {
                         // Two pixels are padded to four, so 4 * 3 = 12 samples, of which 6 to 11
                         // are padding. The high of 60 is the last sample of the second pixel, so
                         // the extremes cover samples that are not kept.
                         return grey(2, 1, 8).samplesPerPixel(3).pixels({10, 20, 30, 40, 50, 60});
                     },
                     0,
                     true,
                     {{0, 10}, {2, 30}, {3, 40}, {5, 60}, {6, 0}, {11, 0}},
                     12,
                     60,
                     10});
    cases.push_back({"frame 2 of a three-frame file follows one whole frame",
                     [] {
                         // One frame is 1 * 2 * 2 = 4 bytes, so frame 2 starts at 30. Its own
                         // intercept of 1 gives 31 and 41, and rows of one pixel are padded to
                         // four, which puts the second at index 4.
                         auto f = grey(1, 2, 16).samples16({1, 2, 30, 40, 500, 600});
                         f.file->numFrames = 3;
                         f.file->frameList.resize(3);
                         f.file->frameList[1].rescaleIntercept = 1;
                         return f;
                     },
                     2,
                     true,
                     {{0, 31}, {4, 41}},
                     8,
                     41,
                     31});
    // Nothing to read is a success, with both extremes recorded as 0.
    cases.push_back({"width 0 gives an empty image", [] { return grey(0, 5, 16); }, 0, true, {}, 0, 0, 0});
    // 2 x 1 pixels of 16 bits need 4 bytes and only 3 are there.
    cases.push_back({"one byte short fails", [] { return grey(2, 1, 16).pixels({1, 0, 2}); }, 0, false, {}, 0, 0, 0});
    cases.push_back({"frame beyond the frame list fails",
                     [] {
                         // The frame list is empty, so frame 1 has no record, although the bytes
                         // for it are there.
                         return grey(1, 1, 8).pixels({1, 2});
                     },
                     1,
                     false,
                     {},
                     0,
                     0,
                     0});
    cases.push_back({"missing rows fail",
                     [] {
                         auto f = grey(1, 1, 8).pixels({1});
                         f.file->height.reset();
                         return f;
                     },
                     0,
                     false,
                     {},
                     0,
                     0,
                     0});
    cases.push_back({"samples per pixel below one fail",
                     [] { return grey(1, 1, 8).samplesPerPixel(0).pixels({1}); },
                     0,
                     false,
                     {},
                     0,
                     0,
                     0});
    cases.push_back({"samples wider than 64 bits fail",
                     [] { return grey(1, 1, 128).pixels(std::vector<std::uint8_t>(16, 1)); },
                     0,
                     false,
                     {},
                     0,
                     0,
                     0});
    return cases;
}

}  // namespace

TEST(PixelReading, ReadsEverySampleFormatIntoTheStacks) {
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.name);
        auto fixture = c.make();
        ImageStack stack;
        // A value no case uses: a failed read must leave it at 7, and a good one must not take it
        // over.
        stack.samplesPerPixel = 7;
        // Refused files may print to the console, so the output is captured and dropped.
        testing::internal::CaptureStdout();
        const bool ok =
            stack.readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, c.frame);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            // A failure must leave no half-added entry, because the stacks share one index per
            // image.
            EXPECT_TRUE(stack.rawImageStack.empty());
            EXPECT_TRUE(stack.imageWidthStack.empty());
            EXPECT_EQ(stack.samplesPerPixel, 7);
            EXPECT_FALSE(fixture.file->highValue);
            continue;
        }
        ASSERT_EQ(stack.rawImageStack.size(), 1u);
        // Only the first sample of each pixel is kept: it is the one that is rendered.
        const auto& values = stack.rawImageStack[0];
        const auto spp = static_cast<std::size_t>(stack.samplesPerPixelStack[0]);
        ASSERT_EQ(values.pixelCount(), c.valueCount / spp);
        // The capacity still counts all samples, although just one per pixel is kept.
        EXPECT_EQ(stack.rawCapacityStack[0], c.valueCount);
        EXPECT_EQ(stack.imageWidthStack[0], *fixture.file->width);
        EXPECT_EQ(stack.imageHeightStack[0], *fixture.file->height);
        for (const auto& [index, expected] : c.values) {
            // Table entries for later samples of a pixel are passed over: of the three-sample
            // case, indices 0, 3 and 6 are compared, as pixels 0, 1 and 2.
            if (index % spp == 0) {
                EXPECT_EQ(values.value(index / spp), expected) << "index " << index;
            }
        }
        // The extremes are written to the frame that was read, or to the file itself for frame 0.
        const auto& high = c.frame >= 1 ? fixture.file->frameList[static_cast<std::size_t>(c.frame - 1)].highValue
                                        : fixture.file->highValue;
        const auto& low = c.frame >= 1 ? fixture.file->frameList[static_cast<std::size_t>(c.frame - 1)].lowValue
                                       : fixture.file->lowValue;
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
}

TEST(PixelReading, ShortDataPrintsTheTwoLinesAndChangesNothing) {
    auto fixture = grey(4, 4, 16);
    fixture.samples16(std::vector<std::uint16_t>(16, 1));
    // 4 * 4 samples of 2 bytes need 32 bytes and one is taken away. The record's pixelSize still
    // says 32, but no size is passed below, so the shortage has to be found from the data.
    fixture.data.pop_back();
    fixture.file->url = "/images/short.dcm";
    ImageStack stack;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stack.readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, std::nullopt, 0));
    // The second line is the file's path written as a file URL.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "potential access error\nfile:///images/short.dcm\n");
    EXPECT_TRUE(stack.rawCapacityStack.empty());
}

// A tiny file that declares 65535 x 65535 pixels must fail before anything is allocated; the
// sanitizer build would report the tens of gigabytes otherwise.
TEST(PixelReading, HugeDeclaredSizeFailsWithoutAllocating) {
    for (const bool compressed : {false, true}) {
        // The declared picture needs more than 8 GB of 16-bit samples, against 64 bytes present.
        auto fixture = grey(65535, 65535, 16);
        fixture.pixels(std::vector<std::uint8_t>(64, 0xFF));
        // The compressed flag must not open a way round the size check.
        fixture.file->compressed = compressed;
        ImageStack stack;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(stack.readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stack.rawImageStack.empty());
    }
    // Samples narrower than a byte read nothing, but their bits must be there too.
    auto packed = grey(65535, 65535, 1);
    // 65535 * 65535 bits are about 537 million bytes and one is given. With padding the value
    // count is 65536 * 65535, just under 2^32, so the refusal here has to come from the missing
    // bytes.
    packed.pixels({0xFF});
    ImageStack stack;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stack.readPixels(*packed.file, packed.data, PixelFile::pixelOffset, std::nullopt, 0));
    testing::internal::GetCapturedStdout();
    // Sizes whose value count passes 32 bits fail without the console lines.
    auto wide = grey(std::numeric_limits<std::int64_t>::max(), 3, 8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stack.readPixels(*wide.file, wide.data, PixelFile::pixelOffset, std::nullopt, 0));
    // The data is short here too, so the empty output shows that the count is refused before the
    // check that prints.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
