/*
 * Loads series of small generated files into one cell and checks both what the cell holds and what
 * it shows on the way. The images are already in the cell's stacks when load returns, while the
 * display work waits in a test queue; runSteps then runs that work one step at a time and records
 * the state after each. Tests therefore look at the stacks right after load, and at the
 * percentages, the slider and the overlay after runSteps. Files are scanned into the tree first,
 * so a test can remove or shorten one afterwards to make its read fail.
 */
#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/GraphicsSlider.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/core/FileBytes.h"
#include "viewer/core/PixelReader.h"

#include "dicom/Series.h"
#include "dicom/TagNumber.h"

#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// What the cell shows after each step of a load.
struct Trace {
    std::vector<std::int64_t> loadPct;
    std::vector<bool> drawn;
    std::vector<double> slider;
};

class SeriesLoad : public CellTest {
protected:
    // The test's queue goes in before the cell is made, so that what a load posts waits for
    // runSteps. The slider starts at 0.5 to make the load's reset to 0 visible.
    SeriesLoad() {
        setMainQueue(steps);
        cell = makeCell();
        cell->sliceInfoController = &sliceInfo;
        slider = std::make_unique<GraphicsSlider>(cell.get());
        slider->setDoubleValue(0.5);
        cell->slider = slider.get();
        // Not a load percentage, so the first progress step shows.
        sliceInfo.loadPct = -1;
        source.draggingThumb = new GraphicsView(&container);  // owned by the container
    }

    void load(const std::shared_ptr<Series>& series) { cell->loadSeries(series, &source); }

    Trace runSteps() {
        Trace trace;
        while (steps->runOne()) {
            trace.loadPct.push_back(sliceInfo.loadPct);
            trace.drawn.push_back(cell->imageToDraw.load() == true);
            trace.slider.push_back(slider->doubleValue());
        }
        return trace;
    }

    std::vector<std::int64_t> sequence() {
        const std::lock_guard lock(cell->stackLock);
        return cell->sequenceList;
    }

    std::shared_ptr<TestMainQueue> steps = std::make_shared<TestMainQueue>();
    TempFolder folder;
    SliceInfoViewController sliceInfo;
    QWidget container;
    GraphicsView source;
    std::unique_ptr<GraphicsView> cell;
    std::unique_ptr<GraphicsSlider> slider;
};

std::vector<std::filesystem::path> numbered(const TempFolder& folder, const std::vector<std::int64_t>& seqs) {
    std::vector<std::filesystem::path> files;
    for (const auto seq : seqs) {
        ViewerImage image;
        image.name = "seq" + std::to_string(seq);
        image.instance = seq;
        image.sliceLocation = static_cast<double>(seq) * 2.5;
        files.push_back(ViewerFiles::make(folder, image));
    }
    return files;
}

}  // namespace

TEST_F(SeriesLoad, ReadsEveryFileInSeqOrderAndReportsEachStep) {
    ViewerFiles::scan(numbered(folder, {9, 3, 5}));
    load(ViewerFiles::firstSeries());
    EXPECT_FALSE(cell->loading);
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{3, 5, 9}));
    EXPECT_EQ(cell->firstSeq, 3);
    EXPECT_EQ(cell->lastSeq, 9);
    EXPECT_EQ(cell->currentSeq, 3);
    EXPECT_EQ(cell->positionStack, (std::vector<double>{7.5, 12.5, 22.5}));
    // Each file done adds its share, rounded down: 1 of 3 gives 33, 2 of 3 gives 66. The first two
    // steps do not touch the percentage, so the -1 from the constructor shows through, and 999
    // marks the end.
    const Trace trace = runSteps();
    // Slider to 0, first image, 33, 66, 100, end.
    EXPECT_EQ(trace.loadPct, (std::vector<std::int64_t>{-1, -1, 33, 66, 100, 999}));
    EXPECT_EQ(trace.drawn, (std::vector<bool>{false, true, true, true, true, true}));
    EXPECT_EQ(trace.slider.front(), 0.0);
    EXPECT_FALSE(source.draggingThumb);
}

TEST_F(SeriesLoad, TheOverlayShowsTheDescriptionInItsFilesCharacterSet) {
    ViewerImage image;
    image.characterSet = "ISO_IR 144";
    // One byte stands for one letter in this character set, and 0xBB must become U+041B; read as
    // Latin-1 it would be U+00BB.
    image.description = "\xBB\xEE\xDA\xE1\xD5\xDC\xD1\xE3\xE0\xD3";
    ViewerFiles::scan({ViewerFiles::make(folder, image)});
    load(ViewerFiles::firstSeries());
    runSteps();
    // Drawing the image writes the overlay.
    cell->grab();
    EXPECT_EQ(sliceInfo.seriesDescription, "\u041B\u044E\u043A\u0441\u0435\u043C\u0431\u0443\u0440\u0433");
}

TEST_F(SeriesLoad, UnnumberedFilesAreBothReadAtSeqOne) {
    ViewerImage first;
    first.name = "a";
    ViewerImage second;
    second.name = "b";
    ViewerFiles::scan({ViewerFiles::make(folder, first), ViewerFiles::make(folder, second)});
    load(ViewerFiles::firstSeries());
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(runSteps().loadPct.back(), 999);
}

TEST_F(SeriesLoad, MultiFrameFileGivesOneImagePerFrameWhateverItsOwnNumber) {
    for (const std::int64_t own : {1, 5}) {
        ViewerImage image;
        image.name = "frames" + std::to_string(own);
        image.frames = 3;
        image.instance = own;
        ViewerFiles::scan({ViewerFiles::make(folder, image)});
        load(ViewerFiles::firstSeries());
        EXPECT_EQ(sequence(), (std::vector<std::int64_t>{1, 2, 3})) << own;
        EXPECT_EQ(cell->firstSeq, 1);
        EXPECT_EQ(cell->lastSeq, 3);
        const Trace trace = runSteps();
        EXPECT_EQ(trace.loadPct, (std::vector<std::int64_t>{-1, -1, 33, 66, 100, 100, 999})) << own;
        // The frames differ: each was read by its number.
        const std::lock_guard lock(cell->stackLock);
        EXPECT_NE(cell->rawImageStack[0].value(0), cell->rawImageStack[2].value(0));
        // The first round left 999 here, which would show in the second round's first two steps in
        // place of -1.
        sliceInfo.loadPct = -1;
    }
}

// The missing file 2 reports 33 before there is any image; the step that shows the first image,
// from file 4, leaves that 33 standing, and 66, 100 and 999 follow.
TEST_F(SeriesLoad, AnUnreadableFirstFileLeavesTheNextToBeShownFirst) {
    const auto files = numbered(folder, {2, 4, 6});
    ViewerFiles::scan(files);
    std::filesystem::remove(files[0]);
    load(ViewerFiles::firstSeries());
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{4, 6}));
    EXPECT_EQ(cell->currentSeq, 4);
    // The unreadable file still counts as done.
    EXPECT_EQ(runSteps().loadPct, (std::vector<std::int64_t>{-1, 33, 33, 66, 100, 999}));
}

TEST_F(SeriesLoad, NoImageEndsWithTheDragCopyGone) {
    const auto files = numbered(folder, {1, 2});
    ViewerFiles::scan(files);
    for (const auto& file : files) {
        std::filesystem::remove(file);
    }
    load(ViewerFiles::firstSeries());
    const Trace trace = runSteps();
    EXPECT_EQ(trace.loadPct.back(), 999);
    // The optional must be empty: one that holds false would fail this check.
    EXPECT_FALSE(cell->imageToDraw.load());
    EXPECT_FALSE(source.draggingThumb);

    // A series without files only ends.
    source.draggingThumb = new GraphicsView(&container);  // owned by the container
    load(std::make_shared<Series>("1.2.9", "CT"));
    EXPECT_EQ(runSteps().loadPct, (std::vector<std::int64_t>{999}));
    EXPECT_FALSE(source.draggingThumb);
}

// A cell waiting for its next series still shows the last one's picture, then the new first
// image before it is painted: a drag over either records nothing, on either series.
TEST_F(SeriesLoad, NoEraserIsDrawnUntilTheNewSeriesIsPainted) {
    const auto before = makeSeries();
    fill(*cell, before, {1}, {}, 512);
    cell->grab();
    modes().leftButtonAction = ImageToolbarController::buttonActions::erase;
    modes().eraseMethod = EraseMode::multi;
    const auto erase = [&] { MouseDrag::drag(*cell, {110, 40}, {170, 100}); };

    // A show of another series has begun.
    cell->imageToDraw = std::nullopt;
    erase();
    EXPECT_TRUE(before->erasers.empty());

    ViewerFiles::scan(numbered(folder, {1}));
    const auto next = ViewerFiles::firstSeries();
    load(next);
    runSteps();
    // The new image is now ready but not painted; without this check the next drag could pass
    // merely because no image had arrived.
    ASSERT_EQ(cell->imageToDraw.load(), std::optional<bool>(true));
    erase();
    EXPECT_TRUE(next->erasers.empty());
    EXPECT_TRUE(before->erasers.empty());

    cell->grab();
    // The same drag now records an eraser, which shows that the earlier ones failed for want of
    // painting and not because of their position.
    erase();
    EXPECT_EQ(next->erasers.size(), 1u);
}

TEST_F(SeriesLoad, CancelStopsBetweenImagesAndKeepsThoseRead) {
    ViewerFiles::scan(numbered(folder, {1, 2, 3, 4}));
    // Asked to stop once the second file's progress is queued.
    steps->onQueued = [this](std::size_t queued) {
        // No step runs during the load, so the count is exact: slider, first image, progress 25
        // and progress 50 make four. The load notices the flag before it adds the third image and
        // clears it itself.
        if (queued == 4) {
            cell->cancel = true;
        }
    };
    load(ViewerFiles::firstSeries());
    EXPECT_FALSE(cell->loading);
    EXPECT_FALSE(cell->cancel);
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{1, 2}));
    const Trace trace = runSteps();
    EXPECT_EQ(trace.loadPct.back(), 50) << "the overlay keeps the last percentage";
    EXPECT_FALSE(source.draggingThumb);
}

// The load must go from file to file: counting through the hundred billion numbers between them
// would overrun the time limit. The larger number also needs more than 32 bits.
TEST_F(SeriesLoad, FarApartNumbersAreVisitedAtOnce) {
    ViewerFiles::scan(numbered(folder, {1, 99'999'999'999}));
    const auto start = std::chrono::steady_clock::now();
    load(ViewerFiles::firstSeries());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{1, 99'999'999'999}));
    EXPECT_EQ(runSteps().loadPct.back(), 999);
}

// An uncompressed multi-frame file is read frame by frame: every frame is the one a read of
// the whole file gives, and a file cut short after the scan shows the frames it still holds
// whole and counts the others as not shown, reading nothing past its end.
TEST_F(SeriesLoad, AMultiFrameFileReadFrameByFrameGivesTheFramesOfTheWholeFile) {
    ViewerImage image;
    image.name = "frames";
    image.frames = 4;
    image.width = 6;  // padded to 8
    image.height = 5;
    for (std::uint16_t i = 0; i < 6 * 5 * 4; ++i) {
        // 37 shares no factor with 4096, so all 120 samples differ, even past the wrap at i = 111
        // (4107 becomes 11), and a swapped frame or pixel cannot go unseen.
        image.samples.push_back(static_cast<std::uint16_t>(i * 37 % 4096));
    }
    const auto path = ViewerFiles::make(folder, image);
    ViewerFiles::scan({path});
    const auto series = ViewerFiles::firstSeries();
    const ImgFile record = *series->FileList.front();
    // Read before the file is cut, so these bytes still serve as the reference for the second
    // load.
    const auto whole = FileBytes::read(path);
    ASSERT_TRUE(whole);
    const std::int64_t offset = record.findTag(tagNumber(0x7FE0, 0x0010))->valuePosition;
    // index counts from 0 in the cell's stack, frame from 1 in the file. A failed ASSERT leaves
    // only this lambda, and the test goes on.
    const auto sameAsWhole = [&](std::size_t index, std::int64_t frame) {
        const auto expected = PixelReader::readPixels(record, *whole, offset, record.pixelSize, frame);
        ASSERT_TRUE(expected);
        const std::lock_guard lock(cell->stackLock);
        const SampleBuffer& samples = cell->rawImageStack.at(index);
        ASSERT_EQ(samples.pixelCount(), expected->values.size());
        for (std::size_t pixel = 0; pixel < expected->values.size(); ++pixel) {
            ASSERT_EQ(samples.value(pixel), expected->values[pixel]) << "frame " << frame << " pixel " << pixel;
        }
    };

    load(series);
    ASSERT_EQ(sequence(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    for (std::int64_t frame = 1; frame <= 4; ++frame) {
        sameAsWhole(static_cast<std::size_t>(frame - 1), frame);
    }
    runSteps();

    // Cut in the middle of the third frame.
    const std::uint64_t frameBytes = 6 * 5 * 2;
    // A frame is 60 bytes, so the file keeps 2 * 60 + 30 = 150 bytes of pixel data: two whole
    // frames, half of the third and none of the fourth, hence the 2 unshown images below.
    std::filesystem::resize_file(path, static_cast<std::uint64_t>(offset) + 2 * frameBytes + frameBytes / 2);
    testing::internal::CaptureStdout();
    load(series);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sequence(), (std::vector<std::int64_t>{1, 2}));
    sameAsWhole(0, 1);
    sameAsWhole(1, 2);
    runSteps();
    EXPECT_EQ(sliceInfo.unshownImages, 2);
}
