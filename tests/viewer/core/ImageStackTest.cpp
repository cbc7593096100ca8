/*
 * Checks how an image goes from file bytes to a bitmap in the stack and on to the bytes shown.
 * Reading appends one entry to the parallel per-image stacks, and building makes that entry's
 * bitmap with its default window. A render then repeats the windowing with the view's overrides
 * and offsets. Expected pixels come from a plain serial render of the same stored samples, so
 * these tests check window choice and bookkeeping rather than the grey formula. The later tests
 * follow whole thumbnail loads and images prepared apart and put in place afterwards.
 */
#include "ImageFixtures.h"

#include "viewer/core/GreyBitmap.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/WindowRenderer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Reads and builds one image as a load does, under the stack lock.
bool load(ImageStack& stack, PixelFile& fixture, std::int64_t frame = 0) {
    const std::lock_guard lock(stack.stackLock);
    if (!stack.readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, frame)) {
        return false;
    }
    // A successful read has just appended its entry, so the last index is the one to build; after
    // a failed read it would name an older image or wrap round on an empty stack.
    stack.buildImage(*fixture.file, stack.rawImageStack.size() - 1, frame);
    return true;
}

// Cuts off header and palette, so that only the grey levels are compared.
std::vector<std::uint8_t> pixelArea(const std::vector<std::uint8_t>& bitmap) {
    return {bitmap.begin() + GreyBitmap::pixelOffset, bitmap.end()};
}

// Gives the reference picture for one entry with an explicit window. The entry must have a bit
// depth, as it is dereferenced without a check.
std::vector<std::uint8_t> serialRender(const ImageStack& stack, std::size_t index, std::int64_t center,
                                       std::int64_t width) {
    const auto spp = static_cast<std::size_t>(stack.samplesPerPixelStack[index]);
    // The raw capacity counts all samples, the output only pixels: 48 samples at three per pixel
    // give 16 bytes.
    std::vector<std::uint8_t> out(stack.rawCapacityStack[index] / spp);
    WindowRenderer(center, width, *stack.bitDepthStack[index]).renderSerial(stack.rawImageStack[index], out);
    return out;
}

}  // namespace

TEST(ImageStack, BuildsBitmapSizedByPixelsNotSamples) {
    for (const std::int64_t spp : {1, 3}) {
        PixelFile fixture;
        // The file holds unpadded rows, 5 * 2 = 10 pixels, while the stacks count padded ones, 8 *
        // 2 = 16.
        fixture.geometry(5, 2, 8).samplesPerPixel(spp).pixels(
            std::vector<std::uint8_t>(static_cast<std::size_t>(10 * spp), 7));
        ImageStack stack;
        ASSERT_TRUE(load(stack, fixture));
        EXPECT_EQ(stack.rawCapacityStack[0], static_cast<std::uint32_t>(16 * spp));
        // The bitmap has one byte per pixel whatever the samples per pixel: 1078 + 16 = 1094.
        EXPECT_EQ(stack.bmpCapacityStack[0], 1094u);
        ASSERT_EQ(stack.imageStack[0].size(), 1094u);
        // The header keeps the true width of 5, while the pixel area size at offset 34 counts the
        // padding.
        EXPECT_EQ(stack.imageStack[0][18], 5);
        EXPECT_EQ(stack.imageStack[0][34], 16);
    }
}

TEST(ImageStack, DefaultWindowComesFromTheFileOrTheFrame) {
    PixelFile fixture;
    // Three frames of two pixels each; frame 3 is the pair 5, 9.
    fixture.geometry(2, 1, 16).samples16({1000, 3000, 0, 0, 5, 9});
    fixture.file->windowCenter = 40;
    fixture.file->windowWidth = 400;
    fixture.file->bitsStored = 12;
    fixture.file->numFrames = 3;
    fixture.file->frameList.resize(3);
    // Only the centre is set for this frame, so its width has to come from somewhere else.
    fixture.file->frameList[2].windowCenter = -7;
    ImageStack stack;
    // Frame 0 stands for the file itself and takes the file's window; frames count from 1, so
    // frame 3 is frameList[2].
    ASSERT_TRUE(load(stack, fixture));
    EXPECT_EQ(stack.windowCenterStack, (std::vector<std::int64_t>{40}));
    EXPECT_EQ(stack.windowWidthStack, (std::vector<std::int64_t>{400}));
    EXPECT_EQ(stack.windowIncrement, 2.0);
    EXPECT_EQ(stack.bitDepth, 12);

    // Frame 3: its own centre, the width from its extremes 9 - 5, Bits Stored from the file.
    ASSERT_TRUE(load(stack, fixture, 3));
    EXPECT_EQ(stack.windowCenterStack[1], -7);
    // The file's width of 400 is not borrowed for a frame that lacks one.
    EXPECT_EQ(stack.windowWidthStack[1], 4);
    EXPECT_EQ(stack.bitDepthStack[1], 12);
    EXPECT_EQ(fixture.file->frameList[2].highValue, 9);
    EXPECT_EQ(fixture.file->frameList[2].lowValue, 5);
}

// The samples differ, so rendering with a window from their own extremes would give different
// greys; four zero bytes show that no such picture was made.
TEST(ImageStack, FileWithoutBitsStoredStaysBlack) {
    PixelFile fixture;
    fixture.geometry(4, 1, 8).pixels({10, 20, 30, 40});
    fixture.file->bitsStored.reset();
    ImageStack stack;
    ASSERT_TRUE(load(stack, fixture));
    EXPECT_EQ(pixelArea(stack.imageStack[0]), std::vector<std::uint8_t>(4, 0));
}

TEST(ImageStack, RenderHonoursOverridesAndOffsets) {
    PixelFile fixture;
    fixture.geometry(4, 1, 16).samples16({0, 100, 200, 300});
    fixture.file->windowCenter = 150;
    fixture.file->windowWidth = 300;
    ImageStack stack;
    ASSERT_TRUE(load(stack, fixture));
    EXPECT_EQ(pixelArea(stack.imageStack[0]), serialRender(stack, 0, 150, 300));

    stack.windowWidth = 100;  // replaces the image's width; the offset is still added
    stack.adjWindowWidth = 100;
    stack.adjWindowCenter = 50;
    // Centre 150 + 50 = 200 from the image and its offset, width 100 + 100 = 200 from the override
    // and its offset.
    stack.renderImage(0);
    EXPECT_EQ(pixelArea(stack.imageStack[0]), serialRender(stack, 0, 200, 200));
    // A second render must give the same bytes: offsets are added to the stored window each time,
    // not piled onto the last result.
    const auto once = stack.imageStack[0];
    stack.renderImage(0);
    EXPECT_EQ(stack.imageStack[0], once);
}

// The four parts must give exactly the bytes of one serial loop, whatever the window; an odd
// size makes the last part longer than the others.
TEST(ImageStack, FourPartRenderEqualsSerialLoopOverRandomWindows) {
    PixelFile fixture;
    fixture.geometry(37, 23, 16).samples16(randomSamples(37 * 23, 11));
    ImageStack stack;
    ASSERT_TRUE(load(stack, fixture));
    std::mt19937 generator(5);
    std::uniform_int_distribution<std::int64_t> centers(-500, 4600);
    std::uniform_int_distribution<std::int64_t> widths(-50, 5000);
    for (int i = 0; i < 200; ++i) {
        const auto center = centers(generator);
        // Every twentieth round takes a width of 0, 1 or 2, the narrow cases a random draw would
        // seldom hit; the other rounds may also draw negative widths.
        const auto width = i % 20 == 0 ? i % 3 : widths(generator);
        // Both overrides are set and no offset is, so the serial render can be given the same
        // numbers directly.
        stack.windowCenter = center;
        stack.windowWidth = width;
        stack.renderImage(0);
        ASSERT_EQ(pixelArea(stack.imageStack[0]), serialRender(stack, 0, center, width))
            << "centre " << center << " width " << width;
    }
}

// Colour and grey images in one view: each renders with its own samples per pixel and depth,
// whatever was read last. Under the sanitizer build a shared value would read past a buffer.
TEST(ImageStack, MixedSamplesPerPixelRenderEachWithItsOwn) {
    PixelFile greyFile;
    greyFile.geometry(6, 3, 16).samples16(randomSamples(18, 3));
    greyFile.file->bitsStored = 12;
    PixelFile colourFile;
    // 6 * 3 pixels of three samples are 54 bytes, one value throughout.
    colourFile.geometry(6, 3, 8).samplesPerPixel(3).pixels(std::vector<std::uint8_t>(54, 200));
    ImageStack stack;
    ASSERT_TRUE(load(stack, greyFile));
    // The colour file is read last on purpose: the shared samplesPerPixel is then 3 while the grey
    // entry is rendered again.
    ASSERT_TRUE(load(stack, colourFile));
    EXPECT_EQ(stack.samplesPerPixel, 3);
    stack.renderImage(0);
    stack.renderImage(1);
    EXPECT_EQ(pixelArea(stack.imageStack[0]),
              serialRender(stack, 0, stack.windowCenterStack[0], stack.windowWidthStack[0]));
    // Rows of 6 are padded to 8, so 8 * 3 = 24 bytes of pixels even for the colour image.
    EXPECT_EQ(stack.imageStack[1].size(), 8u * 3 + GreyBitmap::pixelOffset);
    EXPECT_EQ(stack.bitDepthStack[0], 12);
    EXPECT_EQ(stack.bitDepthStack[1], 8);
}

TEST(ImageStack, HostileRescaleValuesStayDefined) {
    for (const double slope :
         {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        PixelFile fixture;
        fixture.geometry(5, 2, 16).samples16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        fixture.file->rescaleSlope = slope;
        // The lowest intercept pushes the rescaled values to the edge of the 64-bit range,
        // whatever the slope does.
        fixture.file->rescaleIntercept = std::numeric_limits<std::int64_t>::min();
        ImageStack stack;
        ASSERT_TRUE(load(stack, fixture)) << slope;
        // Offsets at both ends of the range are added to a window that is already extreme. Only
        // the bitmap size is asserted: what matters is that every conversion and sum stays
        // defined.
        stack.adjWindowCenter = std::numeric_limits<std::int64_t>::max();
        stack.adjWindowWidth = std::numeric_limits<std::int64_t>::min();
        stack.renderImage(0);
        EXPECT_EQ(stack.imageStack[0].size(), 1094u);
    }
}

TEST(ImageStack, ThumbnailWithoutPixelOffsetChangesNothing) {
    PixelFile fixture;
    fixture.geometry(2, 2, 8).pixels({1, 2, 3, 4});
    ImageStack stack;
    // A pixel offset of 0 means the pixel data was not found, so the load returns before it
    // touches the stack.
    stack.loadThumbnail(*fixture.file, fixture.data, 0, fixture.file->pixelSize, makeSeries(), 0);
    EXPECT_FALSE(stack.imageToDraw.load());
    EXPECT_TRUE(stack.rawImageStack.empty());
    EXPECT_TRUE(stack.sequenceList.empty());
}

TEST(ImageStack, UnreadableThumbnailIsMarkedAndEmpty) {
    PixelFile fixture;
    // 2 x 2 pixels of 16 bits need 8 bytes and only 3 are there.
    fixture.geometry(2, 2, 16).pixels({1, 2, 3});
    ImageStack stack;
    // The failed read prints to the console; capturing keeps that out of the test's own output.
    testing::internal::CaptureStdout();
    stack.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, std::nullopt, makeSeries(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stack.imageToDraw.load(), false);
    EXPECT_TRUE(stack.sequenceList.empty());
    EXPECT_TRUE(stack.pixelData.empty());
}

TEST(ImageStack, ThumbnailLoadShowsImageZero) {
    for (const bool monochrome1 : {false, true}) {
        PixelFile fixture;
        fixture.geometry(512, 512, 16).samples16(randomSamples(512 * 512, 1));
        fixture.file->windowCenter = 40;
        fixture.file->windowWidth = 400;
        fixture.file->bitsStored = 12;
        const auto series = makeSeries(monochrome1);
        ImageStack stack;
        stack.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, series, 0);
        EXPECT_EQ(stack.imageToDraw.load(), true);
        // A thumbnail load fills the list with one image and makes it the current one.
        EXPECT_EQ(stack.sequenceList, (std::vector<std::int64_t>{1}));
        EXPECT_EQ(stack.currentSeq, 1);
        EXPECT_EQ(stack.imageWidth, 512);
        EXPECT_EQ(stack.imageHeight, 512);
        EXPECT_EQ(stack.windowCenterStack, (std::vector<std::int64_t>{40}));
        EXPECT_EQ(stack.windowWidthStack, (std::vector<std::int64_t>{400}));
        // 512 * 512 + 1078 = 263222; 512 is already a multiple of four, so no padding is added.
        EXPECT_EQ(stack.pixelData.size(), 263222u);
        EXPECT_EQ(stack.pixelData, stack.imageStack[0]);
        EXPECT_EQ(stack.isNegative, monochrome1);
        EXPECT_EQ(stack.series, series);
        EXPECT_EQ(stack.modality, "CT");
        // Offset 54 is the first palette entry: inversion lives in the palette, so it starts at
        // 255 instead of 0.
        EXPECT_EQ(stack.pixelData[54], monochrome1 ? 255 : 0);

        // The worker's later re-render changes the stack entry, never the bytes shown.
        const auto shown = stack.pixelData;
        stack.adjWindowWidth = 1000;
        stack.renderImage(0);
        EXPECT_EQ(stack.pixelData, shown);
    }
}

TEST(ImageStack, MultiFrameThumbnailUsesItsFirstFrame) {
    PixelFile fixture;
    fixture.geometry(2, 1, 8).pixels({1, 2, 50, 60});
    // Each frame is two bytes, so frame 1 is 1, 2 and frame 2 is 50, 60.
    fixture.file->numFrames = 2;
    fixture.file->frameList.resize(2);
    fixture.file->frameList[0].windowCenter = 3;
    fixture.file->frameList[0].windowWidth = 2;
    ImageStack stack;
    stack.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, makeSeries(), 1);
    EXPECT_EQ(stack.imageToDraw.load(), true);
    EXPECT_EQ(stack.windowCenterStack[0], 3);
    // The extremes are recorded on the frame that was read, and cover its own pixels only: 2, not
    // 60.
    EXPECT_EQ(fixture.file->frameList[0].highValue, 2);
    EXPECT_EQ(stack.rawImageStack[0].value(0), 1);
}

// An image put in place below the one shown moves it up a place without changing which image is
// shown; one rendered with a window the view no longer has is marked stale: shown at once as it
// is, its whole render with the present window is put in place once done, and only while the
// window stays.
TEST(ImageStack, APreparedImageJoinsInItsPlaceAndTheShownOneStays) {
    ImageStack stack;
    std::vector<PixelFile> fixtures(3);
    // Builds an image outside the stack with the window current at the call; nothing is listed
    // until placeImage. The fill value seq * 10 tells the images apart.
    const auto prepare = [&](std::size_t listed, std::int64_t seq) {
        PixelFile& fixture = fixtures[listed];
        fixture.geometry(2, 2, 8).pixels(std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(seq * 10)));
        fixture.file->url = "/image" + std::to_string(seq);
        fixture.file->seq = seq;
        fixture.file->windowCenter = 128;
        fixture.file->windowWidth = 256;
        auto prepared = stack.prepareImage(*fixture.file, fixture.data, PixelFile::pixelOffset,
                                           fixture.file->pixelSize, 0, seq, 0.0, stack.currentWindow());
        EXPECT_TRUE(prepared);
        // Where the image belongs is given before it is placed: placeImage puts it in order of seq
        // and returns its index.
        prepared->place = {seq, listed, 0};
        return std::move(*prepared);
    };
    EXPECT_EQ(stack.placeImage(prepare(0, 5)), 0u);
    EXPECT_EQ(stack.placeImage(prepare(1, 7)), 1u);
    ASSERT_TRUE(stack.showImage(1));
    // Prepared with no centre offset, before the change below.
    auto below = prepare(2, 1);
    // The user drags the window while the image is read.
    stack.adjWindowCenter = 30;
    EXPECT_EQ(stack.placeImage(std::move(below)), 0u);
    EXPECT_EQ(stack.sequenceList, (std::vector<std::int64_t>{1, 5, 7}));
    // The shown image moved from index 1 to 2, so the current index has to follow while currentSeq
    // stays 7.
    EXPECT_EQ(stack.currentIndex, 2u);
    EXPECT_EQ(stack.currentSeq, 7);
    EXPECT_EQ(stack.shownImageRef()->file, "/image7");
    // Only the image whose window was out of date when it was placed is false; 5 and 7 were placed
    // with a matching window and keep true after the offset changes.
    EXPECT_EQ(stack.imageState, (std::vector<bool>{false, true, true}));
    // Kept as a copy, since the entry itself is replaced further down.
    const auto stale = stack.imageStack[0];
    InlineQueue lane;
    stack.renderQueue = &lane;
    ASSERT_TRUE(stack.showImage(0));
    EXPECT_TRUE(stack.shownImageStale());
    EXPECT_EQ(stack.pixelData, stale) << "shown without a render";
    const auto render = [&stack] {
        // The job takes the present window with it, so a change made later can be noticed when its
        // result comes back.
        auto job = stack.bitmapJob(0);
        EXPECT_TRUE(job);
        std::vector<std::uint8_t> rendered;
        // The callback writes to a local by reference, which works only because the inline queue
        // has run it before this lambda returns.
        ImageStack::BitmapJob::renderLater(*job, [&rendered](auto bitmap) { rendered = std::move(bitmap); });
        return std::make_pair(*job, rendered);
    };
    auto [movedOn, outdated] = render();
    stack.adjWindowCenter = 40;
    // The job was made with offset 30 and the view now has 40, so the bitmap is refused.
    EXPECT_FALSE(stack.placeBitmap(movedOn, outdated)) << "rendered with a window gone since";
    stack.adjWindowCenter = 30;
    auto [job, rendered] = render();
    EXPECT_TRUE(stack.placeBitmap(job, rendered));
    EXPECT_FALSE(stack.shownImageStale());
    // The image's centre 128 plus the offset 30 is 158, with the width still 256.
    EXPECT_EQ(pixelArea(stack.pixelData), serialRender(stack, 0, 128 + 30, 256)) << "rendered with the present window";
    // Both the entry and the bytes on show are replaced, unlike a plain renderImage, which leaves
    // the shown bytes alone.
    EXPECT_EQ(stack.imageStack[0], stack.pixelData);
}
