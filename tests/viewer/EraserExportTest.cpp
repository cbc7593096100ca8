#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"

#include "support/TestMainQueue.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// The widget rows, at column x, whose pixel passes the test.
std::set<int> rowsWhere(const QImage& shot, int x, const std::function<bool(QColor)>& test) {
    std::set<int> rows;
    for (int y = 0; y < shot.height(); ++y) {
        if (test(shot.pixelColor(x, y))) {
            rows.insert(y);
        }
    }
    return rows;
}

std::filesystem::path artifactFolder() {
    const char* configured = std::getenv("ORVANE_ARTIFACTS");
    auto folder = configured ? std::filesystem::path(configured) : std::filesystem::current_path() / "artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

using EraserExport = CellTest;
using Action = ImageToolbarController::buttonActions;

// The user zooms to 200, pans the image up and draws an eraser: the rows the run blanks in
// the saved file are the rows that lay under the red band.
TEST_F(EraserExport, BlankedRowsAreTheRowsUnderTheBand) {
    auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    TempFolder folder;
    ViewerImage ramp;
    ramp.name = "ramp";
    ramp.width = 512;
    ramp.height = 512;
    ramp.instance = 1;
    ramp.description = "RAMP";
    // Stored row r holds 2r: the fill (the window centre, 2048) is far above every sample.
    for (std::int64_t r = 0; r < 512; ++r) {
        ramp.samples.insert(ramp.samples.end(), 512, static_cast<std::uint16_t>(2 * r));
    }
    ViewerFiles::scan({ViewerFiles::make(folder, ramp)});

    auto cell = makeCell();
    QLabel sliceText(cell.get());
    sliceText.setGeometry(250, 0, 150, 64);
    sliceText.setStyleSheet("color: white");
    QLabel zoomText(cell.get());
    zoomText.setGeometry(0, 280, 300, 20);
    zoomText.setStyleSheet("color: white");
    SliceInfoViewController slice;
    slice.sliceInfoText = &sliceText;
    ZoomWindowViewController zoom;
    zoom.zoomPercentText = &zoomText;
    cell->sliceInfoController = &slice;
    cell->zoomWindowController = &zoom;
    cell->loadSeries(ViewerFiles::firstSeries(), nullptr);
    queue->drain();

    cell->zoomLevel = 200;
    modes().leftButtonAction = Action::move;
    MouseDrag::drag(*cell, {200, 150}, {200, 190});  // the picture moves up 40 points
    cell->grab();
    ASSERT_GT(cell->moveY, 0);

    modes().leftButtonAction = ImageToolbarController::buttonActions::erase;
    modes().eraseMethod = EraseMode::single;
    MouseDrag::press(*cell, {150, 100});
    MouseDrag::moveTo(*cell, {250, 160});
    const QImage band = cell->grab().toImage();
    MouseDrag::release(*cell, {250, 160});
    const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const std::set<int> red = rowsWhere(band, 200, isRed);
    ASSERT_EQ(red.size(), 60u);

    TempFolder out;
    const auto written = ViewerFiles::saveOnly(*queue, out.path());
    ASSERT_EQ(written.size(), 1u);

    // The saved file in the same cell, same zoom and pan: its fill shows as grey 128, the
    // ramp at most 64.
    ViewerFiles::scan(written);
    cell->loadSeries(ViewerFiles::firstSeries(), nullptr);
    queue->drain();
    zoomText.hide();
    const QImage saved = cell->grab().toImage();
    zoomText.show();
    const std::set<int> filled = rowsWhere(saved, 200, [](QColor c) { return c.red() > 100; });
    ASSERT_FALSE(filled.empty());
    // Whole pixels are blanked: the band's rows, and at most the rest of the two pixels its
    // edges cut (1.2 points each at this zoom, a row more where the scaling blends).
    for (const int row : red) {
        EXPECT_TRUE(filled.count(row)) << "row " << row << " was under the band but is not blanked";
    }
    EXPECT_GE(*filled.begin(), *red.begin() - 3);
    EXPECT_LE(*filled.rbegin(), *red.rbegin() + 3);

    // The screenshot: ramp, recorded eraser, a band being drawn and both overlays.
    MouseDrag::press(*cell, {60, 40});
    MouseDrag::moveTo(*cell, {120, 70});
    cell->grab().save(QString::fromStdString((artifactFolder() / "cell-ramp-eraser-band.png").string()));
    MouseDrag::release(*cell, {60, 40});
    setMainQueue(std::make_shared<TestMainQueue>());
}
