#include "core/ImageFixtures.h"
#include "QtApplication.h"

#include "viewer/GraphicsView.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using ThumbnailDrawing = QtWidgetTest;

namespace {

// The view drawn over a mid-grey background, as the strip shows it.
QImage drawnOnGrey(GraphicsView& view) {
    QImage canvas(view.size(), QImage::Format_RGB32);
    canvas.fill(QColor(40, 40, 40));
    QPainter painter(&canvas);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas;
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += test(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST_F(ThumbnailDrawing, FitsTheImageOnTheBottomEdgeBelowTheCaption) {
    struct Case {
        QSizeF image;
        QSizeF view;
        QRectF expected;
    };
    const std::vector<Case> cases = {
        {{512, 512}, {100, 100}, {12.5, 25, 75, 75}},
        {{512, 256}, {100, 100}, {0, 50, 100, 50}},
        {{512, 512}, {100, 125}, {0, 25, 100, 100}},
        {{256, 512}, {100, 125}, {25, 25, 50, 100}},
        {{0, 0}, {100, 125}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GraphicsView::thumbnailImageRect(c.image, c.view), c.expected)
            << c.image.width() << "x" << c.image.height();
    }
}

TEST_F(ThumbnailDrawing, NotLoadedShowsOnlyLoadingInWhite) {
    GraphicsView view(QRect(0, 0, 100, 125));
    const QImage shot = drawnOnGrey(view);
    const auto white = [](QRgb pixel) { return qGray(pixel) > 200; };
    // The text stands on a line 15 points above the bottom, near the left edge; nothing is
    // filled behind it.
    EXPECT_GT(countPixels(shot, QRect(2, 95, 60, 15), white), 10);
    EXPECT_EQ(countPixels(shot, QRect(0, 0, 100, 90), white), 0);
    EXPECT_EQ(shot.pixel(90, 5), QColor(40, 40, 40).rgb());

    view.viewMode = GraphicsView::viewModes::full;
    EXPECT_EQ(countPixels(drawnOnGrey(view), view.rect(), white), 0);
}

TEST_F(ThumbnailDrawing, UnreadablePixelsShowTheFailureTextInBlackOnLightGrey) {
    GraphicsView view(QRect(0, 0, 100, 125));
    view.imageToDraw = false;
    const QImage shot = drawnOnGrey(view);
    EXPECT_EQ(shot.pixel(90, 5), QColor(Qt::lightGray).rgb());
    const auto dark = [](QRgb pixel) { return qGray(pixel) < 60; };
    // Three lines end 15 points above the bottom.
    EXPECT_GT(countPixels(shot, QRect(2, 60, 80, 50), dark), 30);
    EXPECT_EQ(countPixels(shot, QRect(0, 112, 100, 13), dark), 0);
}

TEST_F(ThumbnailDrawing, AReadyImageFillsItsCellBelowTheCaption) {
    PixelFile fixture;
    fixture.geometry(4, 4, 8).pixels(std::vector<std::uint8_t>(16, 255));
    fixture.file->windowCenter = 128;
    fixture.file->windowWidth = 256;
    GraphicsView view(QRect(0, 0, 100, 125));
    view.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, makeSeries(), 0);
    ASSERT_EQ(view.imageToDraw.load(), true);
    const QImage shot = drawnOnGrey(view);
    const auto white = [](QRgb pixel) { return qGray(pixel) > 200; };
    EXPECT_EQ(countPixels(shot, QRect(0, 25, 100, 100), white), 100 * 100);
    EXPECT_EQ(qGray(shot.pixel(50, 10)), 0) << "the caption band is black";
}
