/*
 * Checks that RGB pixel data stored plane by plane reads as the same picture as the same samples
 * stored pixel by pixel. For each case a generated little-endian file goes through DCMTK's
 * command-line tools, giving one file of each layout in the wanted byte order. Both are then read
 * through ImageStack and PixelReader and compared with each other, not with known values. The two
 * tests at the end need no tools: they feed short hand-written samples to ColourPlanes and
 * PixelReader, which fixes the exact reordering and the refusal of short frames.
 */
#include "ImageFixtures.h"
#include "ReadFixture.h"

#include "viewer/core/ColourPlanes.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/PixelReader.h"

#include "support/DcmtkTool.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One generated image. The name becomes part of the test's name, and any bits value other than 8
// is written as two-byte samples.
struct ColourCase {
    std::string name;
    int bits;
    // A count of 1 is read as frame 0; with more, frames are numbered from 1.
    int frames;
    bool bigEndian;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColourCase; without it a failure would print the struct as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr int width = 7;  // padded to 8: the pad column must stay out of the picture
constexpr int height = 5;

// RGB samples by pixel, little endian, varied per sample, pixel and frame so that a plane or
// byte read from the wrong place shows.
std::vector<std::uint8_t> rgbPattern(const ColourCase& c) {
    std::vector<std::uint8_t> bytes;
    // The nesting sets the layout: samples vary fastest, so R, G and B of a pixel lie side by
    // side, which is what Planar Configuration 0 in byPixelFile declares.
    for (int f = 0; f < c.frames; ++f) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int s = 0; s < 3; ++s) {
                    if (c.bits == 8) {
                        // The largest value in the 8-bit cases is 6*7 + 4*13 + 1*31 + 2*50 = 225,
                        // so the remainder only matters if the size or frame count grows.
                        bytes.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + f * 31 + s * 50) % 256));
                    } else {
                        // Values stay below 4000, yet most need both bytes: x 1, y 0, frame 1,
                        // sample 2 gives 37 + 997 + 2602 = 3636, or 0x0E34, stored as 0x34, 0x0E.
                        const int value = (x * 37 + y * 101 + f * 997 + s * 1301) % 4000;
                        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
                        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
                    }
                }
            }
        }
    }
    return bytes;
}

std::vector<std::uint8_t> byPixelFile(const ColourCase& c) {
    // DICOM values must have even length, hence the trailing null on the class UID and the spaces
    // after RGB and the frame count. One space suits a single-digit count only. The source is
    // explicit little endian in every case; makePair changes the order later.
    return DicomBuilder()
        .fileMeta("1.2.840.10008.1.2.1")
        .element(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0')
        .element(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.9.1")
        .element(0x0008, 0x0060, "CS", "OT")
        .us(0x0028, 0x0002, 3)
        .element(0x0028, 0x0004, "CS", "RGB ")
        .us(0x0028, 0x0006, 0)
        .element(0x0028, 0x0008, "IS", std::to_string(c.frames) + " ")
        .us(0x0028, 0x0010, height)
        .us(0x0028, 0x0011, width)
        .us(0x0028, 0x0100, static_cast<std::uint16_t>(c.bits))
        .us(0x0028, 0x0101, static_cast<std::uint16_t>(c.bits))
        .us(0x0028, 0x0102, static_cast<std::uint16_t>(c.bits - 1))
        .us(0x0028, 0x0103, 0)
        .element(0x7FE0, 0x0010, c.bits == 8 ? "OB" : "OW", rgbPattern(c))
        .bytes();
}

// ASSERT_EQ needs a function returning void, so the check can't sit in makePair. A failure leaves
// only this function: it is recorded with the tool's output, and makePair goes on to its next
// step.
void mustRun(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string output;
    ASSERT_EQ(DcmtkTool::run(tool, arguments, &output), 0) << tool << ": " << output;
}

// The same picture stored by pixel and, rearranged by DCMTK, by plane, both in the case's
// byte order.
struct ColourPair {
    ReadFixture byPixel;
    ReadFixture byPlane;
};

ColourPair makePair(const TempFolder& folder, const ColourCase& c) {
    const auto source = folder.write("pixel.dcm", byPixelFile(c));
    const auto compressed = folder.path() / "lossless.dcm";
    const auto planes = folder.path() / "planes.dcm";
    const auto pixelOrder = folder.path() / "pixelOrder.dcm";
    const std::string order = c.bigEndian ? "+tb" : "+te";
    // Compression is only a detour: dcmdjpeg can write the samples by plane as it decompresses. It
    // has to be lossless, or the planes would no longer hold the source's samples.
    mustRun("dcmcjpeg", {"+e1", source.string(), compressed.string()});
    mustRun("dcmdjpeg", {"+pl", order, compressed.string(), planes.string()});
    // The by-pixel twin skips the JPEG step and only takes on the requested byte order, so the two
    // files differ in layout but not in endianness.
    mustRun("dcmconv", {order, source.string(), pixelOrder.string()});
    return {ReadFixture::read(pixelOrder), ReadFixture::read(planes)};
}

class ColourByPlane : public testing::TestWithParam<ColourCase> {};

// Other viewers show a colour-by-plane file as the same picture as its colour-by-pixel twin: so
// must ours, in every frame, in the samples, the extremes, the default window and the bitmap.
TEST_P(ColourByPlane, ShowsTheSamePictureAsTheSameImageByPixel) {
    const ColourCase& c = GetParam();
    const TempFolder folder;
    const ColourPair pair = makePair(folder, c);
    // These checks keep the comparison from passing for nothing: if the tools had left both files
    // by pixel, or in the wrong byte order, equal pictures would prove little.
    ASSERT_TRUE(pair.byPlane.file->colourByPlane());
    ASSERT_FALSE(pair.byPixel.file->colourByPlane());
    ASSERT_EQ(pair.byPlane.file->bigEndian, c.bigEndian);
    ASSERT_EQ(pair.byPlane.length, pair.byPixel.length);
    // Cuts out the pixel bytes alone. The headers differ in any case, so comparing whole files
    // would not show that the samples were rearranged.
    const auto stored = [](const ReadFixture& f) {
        return std::vector<std::uint8_t>(f.data.begin() + f.offset, f.data.begin() + f.offset + *f.length);
    };
    ASSERT_NE(stored(pair.byPlane), stored(pair.byPixel)) << "the two files must differ in layout";

    ImageStack byPixel;
    ImageStack byPlane;
    const auto series = makeSeries();
    // Runs over 1, 2, 3 for three frames, and over 0 alone for a single-frame image.
    for (int frame = c.frames > 1 ? 1 : 0; frame <= (c.frames > 1 ? c.frames : 0); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (const auto& [stack, fixture] : {std::pair{&byPixel, &pair.byPixel}, std::pair{&byPlane, &pair.byPlane}}) {
            // Held through both the read and the build of one stack, and released before the other
            // stack's turn.
            const std::lock_guard lock(stack->stackLock);
            ASSERT_TRUE(stack->readPixels(*fixture->file, fixture->data, fixture->offset, fixture->length, frame));
            stack->setModality(series);
            // Builds from the raw entry just read, so readPixels must come first; the last index
            // is the new one.
            stack->buildImage(*fixture->file, stack->rawImageStack.size() - 1, frame);
        }
        // One index serves both stacks, as each has gone through the same number of reads.
        const std::size_t last = byPixel.rawImageStack.size() - 1;
        EXPECT_EQ(byPlane.rawImageStack[last], byPixel.rawImageStack[last]);
        EXPECT_EQ(byPlane.windowCenterStack[last], byPixel.windowCenterStack[last]);
        EXPECT_EQ(byPlane.windowWidthStack[last], byPixel.windowWidthStack[last]);
        EXPECT_EQ(byPlane.imageStack[last], byPixel.imageStack[last]);
    }
    // The whole samples, not only the first that reaches the screen.
    const auto pixelImage = PixelReader::readPixels(*pair.byPixel.file, pair.byPixel.data, pair.byPixel.offset,
                                                    pair.byPixel.length, c.frames > 1 ? c.frames : 0);
    const auto planeImage = PixelReader::readPixels(*pair.byPlane.file, pair.byPlane.data, pair.byPlane.offset,
                                                    pair.byPlane.length, c.frames > 1 ? c.frames : 0);
    ASSERT_TRUE(pixelImage && planeImage);
    EXPECT_EQ(planeImage->values, pixelImage->values);
    EXPECT_EQ(planeImage->highValue, pixelImage->highValue);
    EXPECT_EQ(planeImage->lowValue, pixelImage->lowValue);

    ImageStack pixelThumb;
    ImageStack planeThumb;
    pixelThumb.loadThumbnail(*pair.byPixel.file, pair.byPixel.data, pair.byPixel.offset, pair.byPixel.length, series,
                             c.frames > 1 ? 1 : 0);
    planeThumb.loadThumbnail(*pair.byPlane.file, pair.byPlane.data, pair.byPlane.offset, pair.byPlane.length, series,
                             c.frames > 1 ? 1 : 0);
    // Without this check two thumbnails that were never drawn could compare equal.
    ASSERT_TRUE(planeThumb.imageToDraw.load());
    EXPECT_EQ(planeThumb.pixelData, pixelThumb.pixelData);
}

// The last argument names each test after its case, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(DcmtkFiles, ColourByPlane,
                         testing::Values(ColourCase{"rgb8", 8, 1, false}, ColourCase{"rgb8Frames", 8, 2, false},
                                         ColourCase{"rgb16Frames", 16, 3, false}, ColourCase{"rgb16Big", 16, 1, true},
                                         ColourCase{"rgb16BigFrames", 16, 2, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

TEST(ColourPlanes, RearrangesPlanesByPixelAndRefusesShortFrames) {
    // Two pixels of two-byte samples: planes R0 R1, G0 G1, B0 B1.
    const std::vector<std::uint8_t> planes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 99};
    // Each plane is 4 bytes, so the first pixel gathers the pairs at 0, 4 and 8 and the second
    // those at 2, 6 and 10. Twelve bytes are needed; the trailing 99 must be ignored.
    const auto pixels = ColourPlanes::byPixel(planes, 2, 3, 2);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, (std::vector<std::uint8_t>{1, 2, 5, 6, 9, 10, 3, 4, 7, 8, 11, 12}));
    EXPECT_FALSE(ColourPlanes::byPixel(std::span(planes).first(11), 2, 3, 2));
    // The byte count of such a frame exceeds what size_t holds, and it must be refused, not
    // wrapped round to a smaller size.
    EXPECT_FALSE(ColourPlanes::byPixel(planes, std::numeric_limits<std::size_t>::max() / 2, 3, 2));
}

// A colour-by-plane frame needs all its planes: one byte short fails as a short file does, and a
// Planar Configuration on a grey image or of another value changes nothing.
TEST(ColourPlanes, ShortPlanesFailAndOtherConfigurationsReadByPixel) {
    // Builds a picture two pixels wide and one high with 8-bit samples 10, 20, 30 and so on, so a
    // value tells which byte it came from.
    const auto planar = [](std::uint16_t spp, std::uint16_t configuration, std::size_t bytes) {
        PixelFile f;
        f.geometry(2, 1, 8).samplesPerPixel(spp);
        TagInfo element(0x0028, 0x0006, 0, 4, 6, 8, 2, 10);
        element.intValue = configuration;
        f.file->tagList.push_back(element);
        std::vector<std::uint8_t> samples(bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
            samples[i] = static_cast<std::uint8_t>(10 * (i + 1));
        }
        return f.pixels(samples);
    };
    const auto read = [](const PixelFile& f) {
        return PixelReader::readPixels(*f.file, f.data, PixelFile::pixelOffset, f.file->pixelSize, 0);
    };
    EXPECT_FALSE(read(planar(3, 1, 5)));
    const auto byPlane = read(planar(3, 1, 6));
    ASSERT_TRUE(byPlane);
    // The planes are 10 20, 30 40 and 50 60. Only six values are compared because the row is
    // padded to four pixels.
    EXPECT_EQ(std::vector<double>(byPlane->values.begin(), byPlane->values.begin() + 6),
              (std::vector<double>{10, 30, 50, 20, 40, 60}));
    // Each case has exactly the bytes it needs, two per sample. In the colour cases a second value
    // of 30 instead of 20 would mean they had been read by plane.
    for (const auto& [spp, configuration] : {std::pair{3, 2}, std::pair{3, 0}, std::pair{1, 1}}) {
        const auto f = planar(static_cast<std::uint16_t>(spp), static_cast<std::uint16_t>(configuration),
                              static_cast<std::size_t>(2 * spp));
        const auto image = read(f);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->values[0], 10);
        EXPECT_EQ(image->values[1], 20) << spp << " samples, configuration " << configuration;
    }
}
