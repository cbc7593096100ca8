/*
 * Checks a GraphicsView on its own: its defaults, the overlay that hovering raises, what copyView
 * carries over, and which way up an image is painted. Images come from small in-memory pixel
 * fixtures through loadThumbnail, and results are read from the view's fields or from a grab of
 * the widget.
 */
#include "core/ImageFixtures.h"
#include "QtApplication.h"

#include "viewer/GraphicsView.h"

#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

using GraphicsViewWidget = QtWidgetTest;

namespace {

// sendEvent delivers before it returns and does not take the event over, so an event on the stack
// is enough and the overlay can be checked right after the call.
void hover(GraphicsView& view, bool enter) {
    if (enter) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&view, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&view, &event);
    }
}

}  // namespace

TEST_F(GraphicsViewWidget, NewViewHasTheDefaultsWhicheverConstructor) {
    GraphicsView plain;
    GraphicsView framed(QRect(203, 1, 100, 100));
    // Both constructors must agree on every default; only the geometry differs.
    for (const GraphicsView* view : {&plain, &framed}) {
        EXPECT_TRUE(view->pixelData.empty());
        EXPECT_EQ(view->samplesPerPixel, 1);
        EXPECT_EQ(view->zoomLevel, 100.0);
        EXPECT_EQ(view->zoomSensitivity, 0.01);
        EXPECT_EQ(view->scrollSensitivity, 2.0);
        EXPECT_EQ(view->stackSensitivity, 3.0);
        EXPECT_EQ(view->viewMode, GraphicsView::viewModes::thumbnail);
        EXPECT_FALSE(view->imageToDraw.load());
        EXPECT_FALSE(view->patientIndex);
        EXPECT_EQ(view->overlay->width(), 100);
        EXPECT_EQ(view->overlayHeight(), 0);
    }
    EXPECT_EQ(framed.geometry(), QRect(203, 1, 100, 100));
}

TEST_F(GraphicsViewWidget, HoverDimsOnlyThumbnails) {
    using Mode = GraphicsView::viewModes;
    for (const auto mode : {Mode::thumbnail, Mode::full, Mode::viewerthumb, Mode::dragthumb, Mode::none}) {
        GraphicsView view(QRect(0, 0, 300, 200));
        view.viewMode = mode;
        hover(view, true);
        // The raised overlay is 100 high even in this 300 by 200 view.
        const bool dims = mode == Mode::thumbnail || mode == Mode::viewerthumb;
        EXPECT_EQ(view.overlayHeight(), dims ? 100 : 0);
        EXPECT_EQ(view.overlay->width(), 100);
        hover(view, false);
        EXPECT_EQ(view.overlayHeight(), 0);
    }
}

TEST_F(GraphicsViewWidget, CopyTakesOnlyTheShownImage) {
    PixelFile fixture;
    // Width 4, height 2 and 8 bits take one byte for each of the 8 pixels.
    fixture.geometry(4, 2, 8).pixels({1, 2, 3, 4, 5, 6, 7, 8});
    GraphicsView view;
    // These four are set away from their defaults to tell the two groups apart: patientIndex and
    // adjWindowCenter reach the copy, while windowCenter and zoomLevel start afresh.
    view.patientIndex = 3;
    view.adjWindowCenter = 5;
    view.windowCenter = 9;
    view.zoomLevel = 250;
    const auto series = makeSeries();
    view.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, series, 0);
    // Set after the load, so that the copy's thumbnail mode below is its own default and not this
    // view's mode.
    view.viewMode = GraphicsView::viewModes::full;

    const auto copy = view.copyView();
    EXPECT_EQ(copy->imageToDraw.load(), true);
    EXPECT_EQ(copy->pixelData, view.pixelData);
    EXPECT_EQ(copy->imageWidth, 4);
    EXPECT_EQ(copy->imageHeight, 2);
    EXPECT_EQ(copy->adjWindowCenter, 5);
    EXPECT_EQ(copy->windowCenterStack, view.windowCenterStack);
    EXPECT_EQ(copy->bitDepth, 8);
    EXPECT_EQ(copy->series, series);
    EXPECT_EQ(copy->patientIndex, 3);
    // The copy has the shown picture but no stacks, so it has nothing to step through.
    EXPECT_TRUE(copy->sequenceList.empty());
    EXPECT_TRUE(copy->rawImageStack.empty());
    EXPECT_TRUE(copy->imageStack.empty());
    EXPECT_FALSE(copy->windowCenter);
    EXPECT_EQ(copy->zoomLevel, 100.0);
    EXPECT_EQ(copy->viewMode, GraphicsView::viewModes::thumbnail);
    EXPECT_EQ(copy->geometry().size(), QSize(0, 0));

    GraphicsView failed;
    // A false flag is carried over too, even from a view that was given no image.
    failed.imageToDraw = false;
    EXPECT_EQ(failed.copyView()->imageToDraw.load(), false);
}

// Stored row 0 is the top of the picture, although the bitmap keeps it as its bottom row.
TEST_F(GraphicsViewWidget, DrawsTheShownImageTopRowUp) {
    PixelFile fixture;
    std::vector<std::uint8_t> pixels(16, 0);
    // The first 4 of the 16 bytes are stored row 0: white, above three black rows.
    std::fill_n(pixels.begin(), 4, 255);
    fixture.geometry(4, 4, 8).pixels(pixels);
    // Centre 128 with width 256 spans the whole 8-bit range, so 0 and 255 stay close to black and
    // white.
    fixture.file->windowCenter = 128;
    fixture.file->windowWidth = 256;
    GraphicsView view(QRect(0, 0, 40, 40));
    view.viewMode = GraphicsView::viewModes::full;
    view.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, makeSeries(), 0);
    const QImage shot = view.grab().toImage();
    // Four rows over 40 points take 10 each: y = 2 falls in stored row 0 and y = 37 in row 3. An
    // image painted upside down would fail both checks.
    EXPECT_GT(qGray(shot.pixel(20, 2)), 200);
    EXPECT_LT(qGray(shot.pixel(20, 37)), 50);
}
