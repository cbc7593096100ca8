#include "CellFixture.h"

#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"
#include "viewer/core/GreyBitmap.h"

#include "support/TestMainQueue.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>

using CellDrawing = CellTest;

namespace {

bool isRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

bool isGrey(QRgb pixel) {
    return std::abs(qRed(pixel) - 128) < 4 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

}  // namespace

TEST_F(CellDrawing, CellDrawsCropRectangleOverlaysBandAndItsSeqsErasers) {
    auto cell = makeCell();
    const auto series = makeSeries();
    // Black picture (value 0 in a window of 128/256) so that the outlines stand out.
    fill(*cell, series, {0, 1}, {}, 512);
    QLabel sliceText;
    QLabel zoomText;
    SliceInfoViewController slice;
    ZoomWindowViewController zoom;
    slice.sliceInfoText = &sliceText;
    zoom.zoomPercentText = &zoomText;
    cell->sliceInfoController = &slice;
    cell->zoomWindowController = &zoom;
    series->erasers.emplace_back(EraseMode::single, 0, 0, 0, 256, 256, 512, 512);
    series->erasers.emplace_back(EraseMode::single, 1, 256, 256, 256, 256, 512, 512);
    series->erasers.emplace_back(EraseMode::multi, 9, 0, 448, 64, 64, 512, 512);

    QImage shot = cell->grab().toImage();
    ASSERT_TRUE(cell->drawRect);
    EXPECT_EQ(*cell->drawRect, (ViewRect{50, 0, 300, 300}));
    EXPECT_EQ(*cell->cropRect, (ViewRect{0, 0, 512, 512}));
    EXPECT_EQ(zoomText.text(), "Zoom: 58% WL: 128 WW: 256");
    // A number below 1 names no image of a count: the images are counted instead.
    EXPECT_EQ(sliceText.text(), "Slice: 1 / 2\nCT\n");
    // Image y-up: the seq-0 eraser covers the bottom-left quarter, the multi one the top-left
    // corner; the seq-1 eraser is not drawn.
    EXPECT_TRUE(isGrey(shot.pixel(100, 250)));
    EXPECT_FALSE(isGrey(shot.pixel(300, 50)));
    EXPECT_TRUE(isGrey(shot.pixel(60, 10)));
    EXPECT_EQ(qGray(shot.pixel(25, 150)), 0) << "beside the image the cell is black";

    cell->changeImage(false, -1);
    shot = cell->grab().toImage();
    EXPECT_FALSE(isGrey(shot.pixel(100, 250)));
    EXPECT_TRUE(isGrey(shot.pixel(300, 50)));
    EXPECT_TRUE(isGrey(shot.pixel(60, 10)));

    // The band from (10, 10) to (30, 40), y-up, is filled red.
    cell->drawRec = true;
    cell->startXY = QPointF(10, 10);
    cell->lastXY = QPointF(-20, -30);
    shot = cell->grab().toImage();
    EXPECT_TRUE(isRed(shot.pixel(20, 300 - 25)));
    EXPECT_FALSE(isRed(shot.pixel(35, 300 - 25)));
    EXPECT_FALSE(isRed(shot.pixel(20, 300 - 45)));
}

TEST_F(CellDrawing, ACellWaitingForItsSeriesKeepsItsLastFrameUntilForgotten) {
    auto cell = makeCell();
    fill(*cell, makeSeries(), {200}, {}, 16);
    const QImage shown = cell->grab().toImage();
    cell->imageToDraw = std::nullopt;
    EXPECT_EQ(cell->grab().toImage(), shown);
    cell->forgetLastFrame();
    EXPECT_NE(cell->grab().toImage(), shown);

    // Unreadable pixels: light grey whatever the mode.
    cell->imageToDraw = false;
    EXPECT_EQ(cell->grab().toImage().pixel(390, 5), QColor(Qt::lightGray).rgb());
}

TEST_F(CellDrawing, AThumbnailsImageAndErasersStandOnItsBottomEdge) {
    GraphicsView thumbnail(QRect(0, 0, 100, 100));
    const auto series = makeSeries();
    fill(thumbnail, series, {1}, {}, 512);
    thumbnail.viewMode = GraphicsView::viewModes::thumbnail;
    thumbnail.grab();
    ASSERT_TRUE(thumbnail.drawRect);
    EXPECT_EQ(*thumbnail.drawRect, (ViewRect{12.5, 0, 75, 75}));
}

// A cell paints only what it shows, rendered from the samples at its own resolution. Where
// one image pixel is one point (zoom 100, a cell of the image's size) every painted pixel is
// the full rendering's, through the bitmap's palette, during a window drag and after it.
TEST_F(CellDrawing, AtOnePixelPerPointTheCellPaintsTheFullRenderingsPixels) {
    const auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    // 301 columns: the bitmap's rows are padded to 304.
    constexpr std::int64_t width = 301;
    constexpr std::int64_t height = 200;
    modes().rightButtonAction = ImageToolbarController::buttonActions::window;
    for (const bool monochrome1 : {false, true}) {
        GraphicsView cell(QRect(0, 0, width, height));
        cell.viewMode = GraphicsView::viewModes::full;
        {
            PixelFile fixture;
            fixture.geometry(width, height, 16).samples16(randomSamples(width * height, 7));
            fixture.file->bitsStored = 12;
            fixture.file->windowCenter = 2048;
            fixture.file->windowWidth = 4096;
            const std::lock_guard lock(cell.stackLock);
            cell.startSeries(makeSeries(monochrome1), 1, 1);
            ASSERT_TRUE(
                cell.addImage(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0, 1, 0.0));
            cell.showImage(0);
        }
        cell.imageToDraw = true;

        // What the full rendering with the cell's present window gives, painted 1:1.
        const auto expected = [&cell] {
            const std::lock_guard lock(cell.stackLock);
            cell.renderImage(0);
            const auto& bitmap = cell.imageStack[0];
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto grey = bitmap[GreyBitmap::pixelOffset + static_cast<std::size_t>(y * 304 + x)];
                    const auto* entry = bitmap.data() + 54 + 4 * grey;
                    image.setPixel(x, y, qRgb(entry[2], entry[1], entry[0]));
                }
            }
            return image;
        };
        const auto painted = [&cell] { return cell.grab().toImage().convertToFormat(QImage::Format_RGB32); };

        EXPECT_EQ(painted(), expected()) << "monochrome1 " << monochrome1;
        MouseDrag::press(cell, {150, 100}, Qt::RightButton);
        MouseDrag::moveTo(cell, {110, 160}, Qt::RightButton);
        // The press selected the cell: its red frame is not the image's.
        viewer.selectedImageBox->hide();
        EXPECT_FALSE(cell.imageState[0]) << "the full bitmap waits for the drag's end";
        const QImage during = painted();
        EXPECT_EQ(during, expected()) << "monochrome1 " << monochrome1;
        MouseDrag::release(cell, {110, 160}, Qt::RightButton);
        EXPECT_FALSE(cell.imageState[0]) << "the bitmap waits for a view that paints it";
        EXPECT_EQ(painted(), during);
        // A copy paints the bitmap: it gets one rendered with the drag's window once that
        // render, off this thread, is done, and shows what the cell shows.
        const auto copy = cell.copyView();
        std::vector<std::uint8_t> rendered;
        {
            const std::lock_guard lock(cell.stackLock);
            rendered = cell.imageStack[0];
            ASSERT_TRUE(cell.renderBitmap(0, rendered, RenderLane::shown));
        }
        EXPECT_TRUE(queue->runUntil(
            [&] {
                const std::lock_guard lock(copy->stackLock);
                return copy->pixelData == rendered;
            },
            std::chrono::seconds(10)));
        copy->setGeometry(0, 0, width, height);
        copy->viewMode = GraphicsView::viewModes::full;
        EXPECT_EQ(copy->grab().toImage().convertToFormat(QImage::Format_RGB32), during);
        viewer.selectedImageBox->setParent(&boxHolder);
    }
    queue->drain();
    setMainQueue(std::make_shared<TestMainQueue>());
}

using ScaledCellDrawing = QtScaledScreensTest;

// At every device pixel ratio the cell paints the image over the device pixels a painter
// drawing its bitmap covers: at 1.25, 1.5 and 1.75 a pixel whose centre lies exactly on the
// image's last column or row edge too, which a cell the image fills has as its last one.
TEST_F(ScaledCellDrawing, TheImageCoversTheDevicePixelsItsBitmapWouldAtEveryRatio) {
    constexpr std::int64_t width = 301;
    constexpr std::int64_t height = 200;
    PixelFile fixture;
    fixture.geometry(width, height, 16).samples16(randomSamples(width * height, 3));
    fixture.file->bitsStored = 12;
    // Greys from 128 up: no image pixel is black.
    fixture.file->windowCenter = 0;
    fixture.file->windowWidth = 8192;
    const auto covered = [](const QImage& shot) {
        std::vector<bool> mask;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                mask.push_back((shot.pixel(x, y) & 0xFFFFFFU) != 0);
            }
        }
        return mask;
    };
    for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        // Filled by the image; then with the image's edges at fractions of a point.
        for (const QSize size : {QSize(width, height), QSize(320, 211)}) {
            GraphicsView cell(QRect(QPoint(0, 0), size));
            cell.setScreen(screenAt(ratio));
            ASSERT_EQ(cell.devicePixelRatioF(), ratio);
            cell.viewMode = GraphicsView::viewModes::full;
            {
                const std::lock_guard lock(cell.stackLock);
                cell.startSeries(makeSeries(), 1, 1);
                ASSERT_TRUE(cell.addImage(*fixture.file, fixture.data, PixelFile::pixelOffset,
                                          fixture.file->pixelSize, 0, 1, 0.0));
                cell.showImage(0);
            }
            cell.imageToDraw = true;
            const QImage shot = cell.grab().toImage();
            // The copy keeps no samples: it draws the bitmap with the painter.
            const auto copy = cell.copyView();
            copy->setGeometry(cell.geometry());
            copy->setScreen(screenAt(ratio));
            copy->viewMode = GraphicsView::viewModes::full;
            const QImage drawn = copy->grab().toImage();
            ASSERT_EQ(shot.size(), drawn.size());
            EXPECT_EQ(covered(shot), covered(drawn)) << "ratio " << ratio << ", cell " << size.width();
            if (size == QSize(width, height)) {
                EXPECT_NE(shot.pixel(shot.width() - 1, shot.height() - 1) & 0xFFFFFFU, 0U) << "ratio " << ratio;
            }
        }
    }
}
