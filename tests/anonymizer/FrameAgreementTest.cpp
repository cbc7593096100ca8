// The rewrite burns erasers into the frames it decodes and the viewer places them on the frames
// it shows: both must split a file's fragments into the same frames.
#include "AnonymizerFixtures.h"

#include "anonymizer/PixelDecoding.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/TagNumber.h"
#include "viewer/core/EncapsulatedFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Stream = std::vector<std::uint8_t>;

// The frames the rewrite decodes and the frames the viewer shows, 1 to n.
struct BothViews {
    std::int64_t declaredFrames = 0;
    std::size_t fragments = 0;
    std::vector<Stream> rewrite;
    std::vector<Stream> viewer;
    std::string refusal;
};

BothViews bothViews(const std::filesystem::path& path) {
    // A tree of its own: the reader files nothing a second time, and these files share UIDs.
    const RunHarness harness;
    const Stream bytes = readBytes(path);
    DICOMFileReader reader;
    reader.readFile(path);
    const ImgFile& file = *reader.currentFile;
    BothViews views;
    views.declaredFrames = file.numFrames.value_or(1);
    views.fragments = file.pixelFragments.size();
    views.rewrite = PixelDecoding::frameStreams(bytes, file, views.refusal);
    const TagInfo* pixels = file.findTag(tagNumber(0x7FE0, 0x0010));
    EXPECT_NE(pixels, nullptr);
    const std::int64_t pixelsAt = pixels ? pixels->valuePosition : 0;
    // One past the last frame too: the viewer must show nothing there.
    for (std::int64_t frame = 1; frame <= views.declaredFrames + 1; ++frame) {
        const EncapsulatedFrame shown(file, bytes, pixelsAt, file.pixelSize, frame);
        if (!shown.bytes().empty()) {
            views.viewer.emplace_back(shown.bytes().begin(), shown.bytes().end());
        }
    }
    return views;
}

void expectSameFrames(const BothViews& views, std::size_t frames) {
    EXPECT_EQ(views.declaredFrames, static_cast<std::int64_t>(frames));
    ASSERT_EQ(views.rewrite.size(), frames) << views.refusal;
    EXPECT_EQ(views.viewer, views.rewrite);
    for (const auto& stream : views.rewrite) {
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], 0xFF);
        EXPECT_EQ(stream[1], 0xD8);
    }
}

std::filesystem::path compressed(const std::filesystem::path& source, const std::filesystem::path& target,
                                 std::vector<std::string> options) {
    options.insert(options.begin(), "+e1");
    options.insert(options.end(), {source.string(), target.string()});
    const CommandResult made = runTool("dcmcjpeg", options);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return target;
}

}  // namespace

// DCMTK's 1 KB fragment limit splits each frame over several fragments, with or without a table.
TEST(FrameAgreement, DcmtkFilesSplitAlikeForRewriteAndViewer) {
    const TempFolder folder;
    const auto& multi = SourceImages::get()["multi"].path;
    const struct {
        const char* name;
        std::filesystem::path path;
        std::size_t frames;
    } files[] = {
        {"offset table, frames over several fragments", SourceImages::get()["multiJpeg"].path, 3},
        {"empty offset table, frames over several fragments",
         compressed(multi, folder.path() / "emptyTable.dcm", {"+fs", "1", "-ot"}), 3},
        {"one fragment per frame, empty offset table", compressed(multi, folder.path() / "perFrame.dcm", {"-ot"}), 3},
        {"single frame in several fragments",
         compressed(std::filesystem::path(ORVANE_TEST_DATA_DIR) / "jpeg" / "mono16.dcmdjpeg.dcm",
                    folder.path() / "single.dcm", {"+fs", "1"}),
         1},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const BothViews views = bothViews(file.path);
        expectSameFrames(views, file.frames);
        if (std::string(file.name).find("several") != std::string::npos) {
            EXPECT_GT(views.fragments, file.frames) << "the fixture should split frames over fragments";
        }
    }
}

// Files where the two once split differently: a table that points inside a fragment, a
// fragment before the first start marker, a single frame whose later fragment looks like a start.
TEST(FrameAgreement, MadeUpLayoutsSplitAlikeOrAreRefusedByBoth) {
    const auto fragment = [](bool opensStream, std::uint8_t fill) {
        Stream bytes(12, fill);
        if (opensStream) {
            bytes[0] = 0xFF;
            bytes[1] = 0xD8;
        }
        return bytes;
    };
    const Stream a = fragment(true, 0x01);
    const Stream b = fragment(false, 0x02);
    const Stream c = fragment(true, 0x03);
    const Stream d = fragment(false, 0x04);
    const auto join = [](std::initializer_list<Stream> parts) {
        Stream joined;
        for (const auto& part : parts) {
            joined.insert(joined.end(), part.begin(), part.end());
        }
        return joined;
    };
    const struct {
        const char* name;
        int frames;
        std::vector<std::uint32_t> table;
        std::vector<Stream> fragments;
        std::vector<Stream> expected;
    } layouts[] = {
        {"table entry inside a fragment", 2, {0, 7}, {a, b, c, d}, {join({a, b}), join({c, d})}},
        {"table before the start markers", 2, {0, 40}, {a, c, b}, {join({a, c}), b}},
        {"single frame, a later fragment opens with FF D8", 1, {}, {a, c, b}, {join({a, c, b})}},
        {"bytes before the first start marker", 2, {}, {b, d, a}, {}},
    };
    const TempFolder folder;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto path =
            folder.write("layout.dcm", DicomBuilder()
                                           .fileMeta("1.2.840.10008.1.2.4.70")
                                           .element(0x0008, 0x0060, "CS", "OT")
                                           .element(0x0028, 0x0008, "IS", std::to_string(layout.frames) + " ")
                                           .us(0x0028, 0x0010, 2)
                                           .us(0x0028, 0x0011, 2)
                                           .us(0x0028, 0x0100, 8)
                                           .encapsulatedPixelData(layout.table, layout.fragments)
                                           .bytes());
        const BothViews views = bothViews(path);
        EXPECT_EQ(views.rewrite, layout.expected);
        EXPECT_EQ(views.viewer, layout.expected);
        EXPECT_EQ(views.refusal.empty(), !layout.expected.empty());
    }
}
