#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SliceInfoViewController.h"

#include "app/Data.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/Series.h"
#include "platform/DispatchQueue.h"
#include "support/MouseDrag.h"
#include "support/TestMainQueue.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Images filed into a series while a cell shows it, as a scan files them: while the load runs
// (once it has put its first image in place) or after it has ended.
struct LateCase {
    std::string name;
    std::vector<ViewerImage> early;
    std::vector<ViewerImage> late;
    bool duringTheLoad;
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

ViewerImage numbered(std::int64_t instance) {
    ViewerImage image;
    image.name = "n" + std::to_string(instance);
    image.instance = instance;
    return image;
}

ViewerImage frames(std::int64_t instance) {
    ViewerImage image = numbered(instance);
    image.name = "frames";
    image.frames = 3;
    // Black but for one corner pixel, which sets the frames' windows (they have none of their
    // own): an eraser's grey stands out in the middle.
    image.samples.assign(static_cast<std::size_t>(image.width * image.height * image.frames), 0);
    for (std::int64_t f = 0; f < image.frames; ++f) {
        image.samples[static_cast<std::size_t>(f * image.width * image.height)] = 4000;
    }
    return image;
}

ViewerImage unnumbered() {
    ViewerImage image;
    image.name = "unnumbered";
    return image;
}

ViewerImage undecodable(std::int64_t instance) {
    ViewerImage image = numbered(instance);
    image.name = "jpeg-ls";
    image.jpegLS = true;
    return image;
}

std::vector<LateCase> lateCases() {
    return {
        {"BelowTheLoadsPositionDuringTheLoad", {numbered(5), numbered(6), numbered(7)}, {numbered(1)}, true},
        {"MultiFrameFileDuringTheLoad", {numbered(5), numbered(6), numbered(7)}, {frames(2)}, true},
        {"BelowAfterTheLoad", {numbered(5), numbered(6)}, {numbered(1)}, false},
        {"AboveAfterTheLoad", {numbered(5), numbered(6)}, {numbered(9)}, false},
        {"BelowAndAboveAfterTheLoad", {numbered(5), numbered(6)}, {numbered(9), numbered(2)}, false},
        {"MultiFrameFileAfterTheLoad", {numbered(5), numbered(6)}, {frames(2)}, false},
        {"UndecodableFileAfterTheLoad", {numbered(5), numbered(6)}, {undecodable(3)}, false},
        // A multi-frame file's frame count is the slice total, however the other files are numbered.
        {"AboveAMultiFrameFileAfterTheLoad", {frames(4)}, {numbered(5)}, false},
        {"FarAboveAMultiFrameFileAfterTheLoad", {frames(4)}, {numbered(9)}, false},
        {"AboveAMultiFrameFileDuringTheLoad", {frames(4)}, {numbered(5)}, true},
        {"BelowAMultiFrameFileAfterTheLoad", {frames(4)}, {numbered(2)}, false},
        {"UnnumberedBesideAMultiFrameFileAfterTheLoad", {frames(4)}, {unnumbered()}, false},
        {"MultiFrameFileAboveSingleFilesAfterTheLoad", {numbered(1), numbered(2)}, {frames(5)}, false},
    };
}

// Runs render parts on the calling thread; the first part rendered once the cell holds an
// image first runs the action: the load is then between its first image and the next.
class MidLoadQueue : public DispatchQueue {
public:
    MidLoadQueue(GraphicsView& cell, std::function<void()> action)
        : DispatchQueue("mid-load"), cell_(cell), action_(std::move(action)) {}

    void async(std::function<void()> task) override {
        if (!fired_ && holdsAnImage()) {
            fired_ = true;
            action_();
        }
        task();
    }

private:
    bool holdsAnImage() {
        const std::lock_guard lock(cell_.stackLock);
        return !cell_.sequenceList.empty();
    }

    GraphicsView& cell_;
    std::function<void()> action_;
    std::atomic<bool> fired_{false};
};

// An image as a message names it: its file's name and its frame.
std::string named(const std::optional<ImageRef>& image) {
    return image ? image->file.filename().string() + "#" + std::to_string(image->frame) : "none";
}

// A cell with its slice overlay.
struct OverlaidCell {
    std::unique_ptr<GraphicsView> cell;
    QLabel text;
    SliceInfoViewController slice;

    std::optional<ImageRef> shown() {
        const std::lock_guard lock(cell->stackLock);
        return cell->shownImageRef();
    }
    // The overlay as the cell paints it, and whether the eraser's grey lies over the middle.
    std::pair<std::string, bool> painted() {
        const QImage frame = cell->grab().toImage();
        return {text.text().toStdString(), qGray(frame.pixel(200, 150)) > 100};
    }
};

class LateFiling : public CellTest, public testing::WithParamInterface<LateCase> {
protected:
    LateFiling() { setMainQueue(queue); }
    ~LateFiling() override { setMainQueue(std::make_shared<TestMainQueue>()); }

    std::unique_ptr<OverlaidCell> overlaidCell() {
        auto made = std::make_unique<OverlaidCell>();
        made->cell = makeCell();
        made->slice.sliceInfoText = &made->text;
        made->cell->sliceInfoController = &made->slice;
        return made;
    }

    // Files every late image through the tree's reader.
    void fileLate(const std::vector<fs::path>& paths) {
        DICOMFileReader reader(sharedData().patientTree);
        for (const auto& path : paths) {
            ASSERT_EQ(reader.readFile(path), 1) << path;
        }
    }

    // The user looks at the shown image and draws an eraser over its middle.
    void eraseTheShownImage(GraphicsView& cell) {
        cell.grab();
        modes().leftButtonAction = ImageToolbarController::buttonActions::erase;
        modes().eraseMethod = EraseMode::single;
        MouseDrag::drag(cell, {180, 130}, {220, 170});
    }

    // Runs the main queue until no load runs on the cell and nothing is left to run.
    void settle(GraphicsView& cell) {
        ASSERT_TRUE(queue->runUntil([&] { return !cell.loading; }, std::chrono::seconds(30)));
        queue->drain();
        ASSERT_FALSE(cell.loading);
    }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
};

}  // namespace

// After the filing the cell holds what a load of the whole series holds, in the same order,
// with the same overlays; the image in view is the one the user looked at, and the eraser
// drawn on it before the filing stays on it alone.
TEST_P(LateFiling, TheImageJoinsTheShownSeriesInItsPlace) {
    const LateCase& c = GetParam();
    TempFolder folder;
    std::vector<fs::path> early;
    for (const auto& image : c.early) {
        early.push_back(ViewerFiles::make(folder, image));
    }
    std::vector<fs::path> late;
    for (const auto& image : c.late) {
        late.push_back(ViewerFiles::make(folder, image));
    }
    ViewerFiles::scan(early);
    const auto series = ViewerFiles::firstSeries();

    auto shown = overlaidCell();
    GraphicsView& cell = *shown->cell;
    std::optional<ImageRef> looked;
    const auto lookEraseAndFile = [&] {
        queue->drain();
        looked = shown->shown();
        eraseTheShownImage(cell);
        fileLate(late);
    };
    MidLoadQueue midLoad(cell, lookEraseAndFile);
    if (c.duringTheLoad) {
        cell.renderQueue = &midLoad;
    }
    cell.loadSeries(series, nullptr);
    settle(cell);
    if (!c.duringTheLoad) {
        // The user steps to the last image first.
        cell.changeImage(std::nullopt, static_cast<std::int64_t>(early.size()) - 1);
        lookEraseAndFile();
        settle(cell);
    }
    ASSERT_TRUE(looked);
    ASSERT_EQ(series->FileList.size(), early.size() + late.size());
    EXPECT_EQ(named(shown->shown()), named(looked)) << "the image in view stays";
    ASSERT_EQ(series->erasers.size(), 1u);
    EXPECT_EQ(named(series->erasers[0].image), named(looked));

    // A load of the whole series, for comparison.
    auto whole = overlaidCell();
    whole->cell->loadSeries(series, nullptr);
    queue->drain();
    std::vector<ImageRef> expected;
    {
        const std::lock_guard lock(whole->cell->stackLock);
        expected = whole->cell->imageRefStack;
    }
    std::size_t images = 0;
    for (const auto* part : {&c.early, &c.late}) {
        for (const auto& image : *part) {
            images += image.jpegLS ? 0 : static_cast<std::size_t>(image.frames);
        }
    }
    ASSERT_EQ(expected.size(), images);

    // From the first image on, the wheel reaches every image in order.
    modes().scrollMethod = ImageToolbarController::syncScroll::unsync;
    cell.changeImage(std::nullopt, 0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        whole->cell->changeImage(std::nullopt, static_cast<std::int64_t>(i));
        ASSERT_EQ(named(shown->shown()), named(expected[i])) << "image " << i;
        const auto [overlay, erased] = shown->painted();
        EXPECT_EQ(overlay, whole->painted().first) << "image " << i;
        EXPECT_EQ(erased, expected[i] == *looked) << "image " << i;
        wheel(cell, {0, -120});
    }
    EXPECT_EQ(named(shown->shown()), named(expected.back())) << "nothing past the last image";
}

INSTANTIATE_TEST_SUITE_P(Series, LateFiling, testing::ValuesIn(lateCases()),
                         [](const auto& info) { return info.param.name; });
