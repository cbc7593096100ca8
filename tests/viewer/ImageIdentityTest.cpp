#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/GraphicsSlider.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SliceInfoViewController.h"

#include "dicom/Series.h"
#include "support/DcmtkSamples.h"
#include "support/TestMainQueue.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct SeriesFile {
    std::optional<std::int64_t> instance;
    std::int64_t frames = 1;
};

// One image: a file of the series (its position in the scan) and its frame (0 for a
// single-frame file).
struct Image {
    std::size_t file;
    std::int64_t frame;
};

struct IdentityCase {
    std::string name;
    // Scanned in this order.
    std::vector<SeriesFile> files;
    // The images in the order stepping and the slider show them, with the slice overlay's
    // number and count for each.
    std::vector<Image> order;
    std::vector<std::string> slices;
    // Where in that order the single-image eraser is drawn.
    std::size_t erasedAt;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr std::int64_t side = 8;
// Every image of a case holds its own mark in all its pixels but the last two, 0 and 4095,
// which give every image the same window whether its file or frame has one or not. The marks
// are 300, 750, 1200, ... by file and frame in scan order.
std::uint16_t markOf(const std::vector<SeriesFile>& files, Image image) {
    std::int64_t ordinal = 0;
    for (std::size_t f = 0; f < image.file; ++f) {
        ordinal += files[f].frames;
    }
    ordinal += image.frame > 0 ? image.frame - 1 : 0;
    return static_cast<std::uint16_t>(300 + 450 * ordinal);
}

// Every image of the files, in scan order.
std::vector<Image> imagesOf(const std::vector<SeriesFile>& files) {
    std::vector<Image> images;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].frames < 2) {
            images.push_back({f, 0});
        }
        for (std::int64_t frame = 1; frame <= files[f].frames && files[f].frames >= 2; ++frame) {
            images.push_back({f, frame});
        }
    }
    return images;
}

std::string fileName(std::size_t file) {
    return "f" + std::to_string(file);
}

class ImageIdentity : public CellTest, public testing::WithParamInterface<IdentityCase> {
protected:
    ImageIdentity() { setMainQueue(queue); }
    ~ImageIdentity() override { setMainQueue(std::make_shared<TestMainQueue>()); }

    // Which image's mark the painted cell shows: the mark nearest to the grey at its centre
    // (window 2048 / 4096 maps a sample v to about v * 255 / 4095).
    std::optional<Image> paintedImage(GraphicsView& cell, const IdentityCase& c) {
        const int grey = cell.grab().toImage().pixelColor(200, 150).red();
        std::optional<Image> nearest;
        double best = 12;
        for (const Image image : imagesOf(c.files)) {
            const double distance = std::fabs(markOf(c.files, image) * 255.0 / 4095.0 - grey);
            if (distance < best) {
                best = distance;
                nearest = image;
            }
        }
        return nearest;
    }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
};

std::vector<IdentityCase> identityCases() {
    return {
        {"TwoImagesNumberedOne", {{1}, {1}}, {{0, 0}, {1, 0}}, {"1 / 2", "2 / 2"}, 1},
        {"OneFileUnnumbered",
         {{1}, {2}, {std::nullopt}},
         // The unnumbered file counts as 1 and follows the file numbered 1 in the scan's order.
         {{0, 0}, {2, 0}, {1, 0}},
         {"1 / 3", "2 / 3", "3 / 3"},
         1},
        {"TwoMultiFrameFiles",
         {{1, 3}, {2, 3}},
         {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}},
         {"1 / 6", "2 / 6", "3 / 6", "4 / 6", "5 / 6", "6 / 6"},
         4},
        {"OneMultiFrameFile", {{1, 3}}, {{0, 1}, {0, 2}, {0, 3}}, {"1 / 3", "2 / 3", "3 / 3"}, 1},
        // The frames are numbered 1 to 3 and the file 7: the numbers show no count of four.
        {"MultiFrameFileAndAFileNumberedAbove",
         {{7}, {1, 3}},
         {{1, 1}, {1, 2}, {1, 3}, {0, 0}},
         {"1 / 4", "2 / 4", "3 / 4", "4 / 4"},
         3},
        {"NumberedOneToThree", {{1}, {2}, {3}}, {{0, 0}, {1, 0}, {2, 0}}, {"1 / 3", "2 / 3", "3 / 3"}, 1},
        // Numbers below 1 name no image of a count: the images are counted.
        {"NumbersBelowOne", {{-3}, {-2}, {-1}}, {{0, 0}, {1, 0}, {2, 0}}, {"1 / 3", "2 / 3", "3 / 3"}, 1},
        {"FileNumberedZeroBesideAMultiFrameFile",
         {{1, 3}, {0}},
         {{1, 0}, {0, 1}, {0, 2}, {0, 3}},
         {"1 / 4", "2 / 4", "3 / 4", "4 / 4"},
         2},
        // Numbers of their own keep showing as the numbers.
        {"NumbersWithGaps", {{15}, {5}, {10}}, {{1, 0}, {2, 0}, {0, 0}}, {"5 / 15", "10 / 15", "15 / 15"}, 1},
    };
}

}  // namespace

// Every image the run writes is shown by stepping and the slider, with its own file in the
// metadata window; an eraser drawn on one of them is in that image of the saved files only.
TEST_P(ImageIdentity, EveryImageIsShownAndTheEraserLandsOnlyOnItsOwn) {
    const IdentityCase& c = GetParam();
    TempFolder folder;
    std::vector<std::filesystem::path> paths;
    for (std::size_t f = 0; f < c.files.size(); ++f) {
        ViewerImage image;
        image.name = fileName(f);
        image.width = side;
        image.height = side;
        image.frames = c.files[f].frames;
        image.instance = c.files[f].instance;
        image.description = "MARKS";
        for (std::int64_t frame = 0; frame < image.frames; ++frame) {
            const std::uint16_t mark = markOf(c.files, {f, image.frames > 1 ? frame + 1 : 0});
            image.samples.insert(image.samples.end(), side * side - 2, mark);
            image.samples.insert(image.samples.end(), {0, 4095});
        }
        paths.push_back(ViewerFiles::make(folder, image));
    }
    ViewerFiles::scan(paths);
    const auto series = ViewerFiles::firstSeries();
    ASSERT_EQ(series->FileList.size(), c.files.size());

    auto cell = makeCell();
    QLabel sliceText(cell.get());
    sliceText.setGeometry(250, 0, 150, 64);
    SliceInfoViewController slice;
    slice.sliceInfoText = &sliceText;
    cell->sliceInfoController = &slice;
    GraphicsSlider slider(cell.get());
    slider.hide();
    cell->slider = &slider;
    cell->loadSeries(series, nullptr);
    queue->drain();
    ASSERT_EQ(cell->sequenceList.size(), c.order.size());

    const auto expectShown = [&](std::size_t at, const std::string& how) {
        const Image expected = c.order[at];
        const auto painted = paintedImage(*cell, c);
        ASSERT_TRUE(painted) << how;
        EXPECT_EQ(painted->file, expected.file) << how;
        EXPECT_EQ(painted->frame, expected.frame) << how;
        EXPECT_EQ(sliceText.text().section('\n', 0, 0).toStdString(), "Slice: " + c.slices[at]) << how;
        const auto rows = MetaDataWindowController::rowsOfCell(*cell);
        ASSERT_TRUE(rows) << how;
        EXPECT_EQ(rows->at(1)[3], fileName(expected.file) + ".dcm") << how;
    };
    const std::size_t count = c.order.size();
    for (std::size_t at = 0; at < count; ++at) {
        if (at > 0) {
            wheel(*cell, {0, -120});  // next
        }
        expectShown(at, "wheel forward to " + std::to_string(at));
    }
    wheel(*cell, {0, -120});
    expectShown(count - 1, "past the last image");
    for (std::size_t at = count - 1; at-- > 0;) {
        wheel(*cell, {0, 120});  // previous
        expectShown(at, "wheel back to " + std::to_string(at));
    }
    for (std::size_t at = count; at-- > 0;) {
        const double value = count > 1 ? static_cast<double>(at) / static_cast<double>(count - 1) : 0.0;
        slider.setValue(static_cast<int>(std::lround(value * slider.maximum())));
        expectShown(at, "slider at " + std::to_string(at));
    }

    // A single-image eraser on one image, away from the centre the marks are read at.
    slider.setValue(static_cast<int>(
        std::lround(static_cast<double>(c.erasedAt) / static_cast<double>(count - 1) * slider.maximum())));
    expectShown(c.erasedAt, "the image erased");
    modes().leftButtonAction = ImageToolbarController::buttonActions::erase;
    modes().eraseMethod = EraseMode::single;
    MouseDrag::drag(*cell, {60, 20}, {140, 100});
    ASSERT_EQ(series->erasers.size(), 1u);

    TempFolder out;
    const auto written = ViewerFiles::saveOnly(*queue, out.path());
    ASSERT_EQ(written.size(), c.files.size());
    const Image erased = c.order[c.erasedAt];
    for (const auto& saved : written) {
        // Saved as <series>-<position in the file list + 1>.dcm.
        const std::string stem = saved.stem().string();
        const std::size_t file = std::stoul(stem.substr(stem.find('-') + 1)) - 1;
        ASSERT_LT(file, c.files.size()) << saved;
        const std::vector<std::uint16_t> samples = dcmtkSamples16(saved);
        const std::int64_t frames = c.files[file].frames;
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), frames * side * side) << saved;
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            const Image image{file, frames > 1 ? frame + 1 : 0};
            const auto begin = samples.begin() + frame * side * side;
            // The eraser lies away from the two last pixels: a filled pixel is one that lost its mark.
            const auto marked = std::count(begin, begin + side * side - 2, markOf(c.files, image));
            const bool isErased = image.file == erased.file && image.frame == erased.frame;
            EXPECT_EQ(marked < side * side - 2, isErased) << "file " << file << " frame " << image.frame;
            EXPECT_EQ(*(begin + side * side - 2), 0);
            EXPECT_EQ(*(begin + side * side - 1), 4095);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Series, ImageIdentity, testing::ValuesIn(identityCases()),
                         [](const auto& info) { return info.param.name; });
