#include "CellFixture.h"

#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"

#include <QLabel>
#include <gtest/gtest.h>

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
    EXPECT_EQ(sliceText.text(), "Slice: 0 / 1\nCT\n");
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
