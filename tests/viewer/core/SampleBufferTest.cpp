/*
 * Checks that packing samples into a narrower buffer saves memory without changing a rendered
 * byte. Random pixel bytes go through PixelReader to rescaled doubles, which are packed; doubles
 * and buffer are then rendered through the same windows and compared. A second test takes a slice
 * through ImageStack and bounds the memory that the samples and the finished image hold together.
 */
#include "ImageFixtures.h"

#include "viewer/core/GreyBitmap.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/PixelReader.h"
#include "viewer/core/RenderQueue.h"
#include "viewer/core/SampleBuffer.h"
#include "viewer/core/WindowRenderer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Format {
    std::string name;
    std::int64_t bitsAlloc;
    bool isSigned;
    std::int64_t samplesPerPixel;
    std::optional<double> slope;
    std::optional<std::int64_t> intercept;
    std::size_t bytesPerPixel;  // kept, or 8 where the doubles stay
};

}  // namespace

// Kept in their stored width, the samples render to exactly the bytes of the rescaled
// doubles, for every window; where that cannot be promised the doubles are kept.
TEST(SampleBuffer, RendersTheBytesOfTheRescaledDoubles) {
    // The RGB row expects one byte a pixel, not three, because the buffer keeps only one sample of
    // each pixel. The 64-bit row is the one where the doubles stay.
    const std::vector<Format> formats = {
        {"8-bit", 8, false, 1, std::nullopt, std::nullopt, 1},
        {"8-bit signed", 8, true, 1, std::nullopt, std::nullopt, 1},
        {"16-bit CT", 16, false, 1, 1.0, -1024, 2},
        {"16-bit signed", 16, true, 1, std::nullopt, std::nullopt, 2},
        {"16-bit halved", 16, false, 1, 0.5, 3, 2},
        {"odd slope", 16, false, 1, 0.3, -7, 2},
        {"64-bit", 64, false, 1, std::nullopt, std::nullopt, 8},
        {"32-bit", 32, false, 1, std::nullopt, std::nullopt, 4},
        {"32-bit signed", 32, true, 1, 1.0, -5, 4},
        {"RGB", 8, false, 3, std::nullopt, std::nullopt, 1},
    };
    // A fixed seed gives the same bytes on each run, so a failing window can be reproduced.
    std::mt19937 random(11);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const std::int64_t width = 13;  // padded to 16
        const std::int64_t height = 7;
        PixelFile fixture;
        fixture.geometry(width, height, format.bitsAlloc);
        fixture.file->pixelRepresentation = format.isSigned ? 1 : 0;
        fixture.file->rescaleSlope = format.slope;
        fixture.file->rescaleIntercept = format.intercept;
        if (format.samplesPerPixel != 1) {
            fixture.samplesPerPixel(format.samplesPerPixel);
        }
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(width * height * format.samplesPerPixel * format.bitsAlloc / 8));
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        fixture.pixels(bytes);
        const auto image =
            PixelReader::readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0);
        ASSERT_TRUE(image);
        const auto spp = static_cast<std::size_t>(image->samplesPerPixel);
        const auto padded = static_cast<std::size_t>(GreyBitmap::paddedWidth(width));
        // The values are already rescaled, so slope and intercept go along with them. Unsigned
        // 16-bit samples with intercept -1024 span -1024 to 64511, which fits no 16-bit type until
        // the rescale is undone.
        const auto buffer = SampleBuffer::pack(image->values, spp, static_cast<std::size_t>(width), padded,
                                               static_cast<std::size_t>(height), image->slope, image->intercept);
        EXPECT_EQ(buffer.byteSize(), padded * static_cast<std::size_t>(height) * format.bytesPerPixel);
        // Counts the padding too: 16 x 7 = 112 pixels, although only 13 columns hold image data.
        const std::size_t pixels = image->values.size() / spp;
        // Besides ordinary windows these take a negative centre, widths so narrow that nearly all
        // samples are black or white, and a width too large for a signed 32-bit integer.
        for (const auto& [center, span] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                 {128, 256}, {40, 400}, {-600, 1500}, {1000, 3}, {0, 1}, {2000000000, 4000000000}}) {
            const WindowRenderer renderer(center, span, format.bitsAlloc);
            std::vector<std::uint8_t> fromDoubles(pixels);
            std::vector<std::uint8_t> fromBuffer(pixels);
            renderer.renderSerial(image->values, spp, fromDoubles);
            // This side also runs in parts on the shared queue, so a seam between parts would show
            // up as a difference.
            renderer.renderInParts(RenderQueue::shared(), buffer, fromBuffer);
            EXPECT_EQ(fromBuffer, fromDoubles) << "window " << center << "/" << span;
        }
    }
}

TEST(SampleBuffer, AStoredSliceTakesTwoBytesAPixel) {
    PixelFile fixture;
    fixture.geometry(512, 512, 16).samples16(randomSamples(512 * 512, 5));
    fixture.file->rescaleIntercept = -1024;
    fixture.file->bitsStored = 12;
    ImageStack stack;
    // Held to the end of the test, as the stack's arrays are read directly below. Being declared
    // after the stack, the guard releases the lock before the stack is destroyed.
    const std::lock_guard lock(stack.stackLock);
    ASSERT_TRUE(stack.readPixels(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0));
    stack.buildImage(*fixture.file, 0, 0);
    const std::size_t kept = stack.rawImageStack[0].byteSize() + stack.imageStack[0].size();
    EXPECT_EQ(stack.rawImageStack[0].byteSize(), 512u * 512u * 2u);
    // The samples take 524,288 bytes, which leaves just under three bytes a pixel for the built
    // image. Kept as doubles, the samples alone would take 2,097,152.
    EXPECT_LE(kept, 1'300'000u);
}
