#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SliceInfoViewController.h"

#include "dicom/Series.h"
#include "support/DcmtkTool.h"
#include "support/TestMainQueue.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file of the series that the viewer cannot show, numbered 3, written into the folder.
using FaultyFile = std::function<fs::path(const TempFolder&)>;

struct UnshownCase {
    std::string name;
    FaultyFile faulty;
    // What becomes of it between the scan and the viewing.
    std::function<void(const fs::path&)> afterScan;
    // Readable files numbered 1 and 2 beside it, or none.
    bool readableBeside;
    // The slice overlay once the series has loaded, showing its first image.
    std::string overlay;
};

void PrintTo(const UnshownCase& c, std::ostream* out) {
    *out << c.name;
}

ViewerImage numbered(const std::string& name, std::int64_t instance) {
    ViewerImage image;
    image.name = name;
    image.instance = instance;
    image.description = "MARK";
    return image;
}

void dcmtk(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string output;
    ASSERT_EQ(DcmtkTool::run(tool, arguments, &output), 0) << tool << ": " << output;
}

// Three frames compressed JPEG lossless, then given another Number of Frames: the fragments
// no longer tell the frames apart.
FaultyFile framesClaimed(int frames) {
    return [frames](const TempFolder& folder) {
        ViewerImage image = numbered("frames", 3);
        image.frames = 3;
        image.jpegLossless = true;
        const fs::path path = ViewerFiles::make(folder, image);
        dcmtk("dcmodify", {"-nb", "-m", "(0028,0008)=" + std::to_string(frames), path.string()});
        return path;
    };
}

// JPEG-LS, which the JPEG lossless decoder does not read.
fs::path jpegLS(const TempFolder& folder) {
    const fs::path plain = ViewerFiles::make(folder, numbered("plain", 3));
    const fs::path compressed = folder.path() / "jpeg-ls.dcm";
    dcmtk("dcmcjpls", {plain.string(), compressed.string()});
    fs::remove(plain);
    return compressed;
}

fs::path plainFile(const TempFolder& folder) {
    return ViewerFiles::make(folder, numbered("cut", 3));
}

// Half its pixel data gone, as from a disc read after the scan.
void cutPixels(const fs::path& path) {
    fs::resize_file(path, fs::file_size(path) - 64);
}

std::vector<UnshownCase> unshownCases() {
    return {
        // Read as two frames, at the pass of the file's own number, which then sets the count.
        {"FrameCountBelowFragments", framesClaimed(2), {}, true, "Slice: 1 / 2\nCT\nMARK\n2 images cannot be shown"},
        {"FrameCountAboveFragments", framesClaimed(4), {}, true, "Slice: 1 / 4\nCT\nMARK\n4 images cannot be shown"},
        {"UnsupportedCompression", jpegLS, {}, true, "Slice: 1 / 3\nCT\nMARK\n1 image cannot be shown"},
        {"CutFile", plainFile, cutPixels, true, "Slice: 1 / 3\nCT\nMARK\n1 image cannot be shown"},
        // Nothing of the series to show: the overlay says so, with no image's numbers.
        {"NoImageCanBeShown", jpegLS, {}, false, "Slice: 0 / 0\nCT\n\n1 image cannot be shown"},
    };
}

class UnshownImages : public CellTest, public testing::WithParamInterface<UnshownCase> {
protected:
    UnshownImages() { setMainQueue(queue); }
    ~UnshownImages() override { setMainQueue(std::make_shared<TestMainQueue>()); }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
};

}  // namespace

// The overlay counts the images of the series that cannot be shown, on a line of its own that
// stays while the series is shown; the readable images are all reachable and the series keeps
// every file for the run.
TEST_P(UnshownImages, TheOverlayCountsThemAndTheOthersAreAllShown) {
    const UnshownCase& c = GetParam();
    TempFolder folder;
    std::vector<fs::path> readable;
    if (c.readableBeside) {
        readable = {ViewerFiles::make(folder, numbered("one", 1)), ViewerFiles::make(folder, numbered("two", 2))};
    }
    std::vector<fs::path> paths = readable;
    paths.push_back(c.faulty(folder));
    ViewerFiles::scan(paths);
    if (c.afterScan) {
        c.afterScan(paths.back());
    }
    const auto series = ViewerFiles::firstSeries();
    ASSERT_EQ(series->FileList.size(), paths.size()) << "the run still writes every file";

    auto cell = makeCell();
    QLabel sliceText;
    SliceInfoViewController slice;
    slice.sliceInfoText = &sliceText;
    cell->sliceInfoController = &slice;
    // What an earlier series left: a count and a picture.
    slice.updateSliceInfo(7, 9, "MR", std::nullopt, "EARLIER", 5);
    cell->loadSeries(series, nullptr);
    queue->drain();
    ASSERT_FALSE(cell->loading);

    std::vector<fs::path> reached;
    if (readable.empty()) {
        EXPECT_FALSE(cell->imageToDraw.load().has_value());
        EXPECT_EQ(sliceText.text().toStdString(), c.overlay);
    } else {
        ASSERT_EQ(cell->imageToDraw.load(), std::optional<bool>(true));
        // Painting the first image writes the overlay from the cell.
        cell->grab();
        EXPECT_EQ(sliceText.text().toStdString(), c.overlay);
        for (std::size_t step = 0; step < readable.size() + 1; ++step) {
            {
                const std::lock_guard lock(cell->stackLock);
                const auto shown = cell->shownImageRef();
                ASSERT_TRUE(shown);
                if (reached.empty() || reached.back() != shown->file) {
                    reached.push_back(shown->file);
                }
            }
            cell->changeImage(false, -1);
        }
        cell->grab();
        EXPECT_EQ(sliceText.text().toStdString().substr(sliceText.text().toStdString().find('\n')),
                  c.overlay.substr(c.overlay.find('\n')))
            << "the line stays while the series is shown";
    }
    EXPECT_EQ(reached, readable);
    const std::lock_guard lock(cell->stackLock);
    EXPECT_EQ(cell->sequenceList.size(), readable.size());
}

INSTANTIATE_TEST_SUITE_P(Series, UnshownImages, testing::ValuesIn(unshownCases()),
                         [](const auto& info) { return info.param.name; });
