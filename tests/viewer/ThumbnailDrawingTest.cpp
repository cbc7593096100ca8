/*
 * Checks what a thumbnail paints by rendering a GraphicsView into an off-screen image and counting
 * pixels by brightness, so no reference pictures are needed. Only the fitting rectangle is tested
 * as pure arithmetic, without a view. The other tests put a view into one state through
 * imageToDraw: left unset, set to false, or made true by loadThumbnail. They then pass it to
 * drawnOnGrey and judge regions of the result with countPixels. The brightness limits are chosen
 * around the canvas grey of 40, so an area the view left unpainted can be told from one it filled.
 */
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
    // DrawChildren alone leaves out DrawWindowBackground, which is on by default; with it the
    // widget's own background could cover the grey that shows where nothing was painted.
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas;
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int count = 0;
    // QRect's bottom() is top + height - 1, hence the inclusive bounds: a height of 90 from 0
    // visits rows 0 to 89. The area must lie inside the image.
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
    // A 25-point caption strip stays free at the top. A square image in a 100 x 100 view gets 75
    // points of height, so x is (100 - 75) / 2 = 12.5. At 512 x 256 the width is the limit: 100 x
    // 50, with its top at 100 - 50 = 50. An image without size expects an empty rectangle.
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

    // The loading text belongs to the thumbnail mode: the same unloaded view in full mode draws
    // nothing white.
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
    // Bare canvas, at 40, would count as dark too, so zero here also shows that the light grey
    // fill reaches the last row.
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
    // The exact count leaves no room for a blended or unpainted edge pixel.
    EXPECT_EQ(countPixels(shot, QRect(0, 25, 100, 100), white), 100 * 100);
    EXPECT_EQ(qGray(shot.pixel(50, 10)), 0) << "the caption band is black";
}

// A single-image eraser is outlined on the thumbnail that shows its image, and so on the
// viewer column's copy of that thumbnail; one naming another image is not.
TEST_F(ThumbnailDrawing, ThumbnailsAndTheirCopiesOutlineTheErasersOfTheirOwnImage) {
    PixelFile fixture;
    fixture.geometry(4, 4, 8).pixels(std::vector<std::uint8_t>(16, 255));
    fixture.file->windowCenter = 128;
    fixture.file->windowWidth = 256;
    // This must equal the path in the first eraser's ImageRef below, or neither half would be
    // outlined.
    fixture.file->url = "/thumbnail/shown.dcm";
    const auto series = makeSeries();
    // The left half of the shown image; the right half of another one.
    series->erasers.emplace_back(EraseMode::single, 1, 0, 0, 2, 4, 4, 4);
    series->erasers.back().image = ImageRef{"/thumbnail/shown.dcm", 0};
    series->erasers.emplace_back(EraseMode::single, 1, 2, 0, 2, 4, 4, 4);
    series->erasers.back().image = ImageRef{"/thumbnail/other.dcm", 0};
    GraphicsView thumbnail(QRect(0, 0, 100, 125));
    thumbnail.loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, series, 0);
    ASSERT_EQ(thumbnail.imageToDraw.load(), true);
    const auto copy = thumbnail.copyView();
    copy->viewMode = GraphicsView::viewModes::viewerthumb;
    // The column's thumbnails are 100 points square, their image filling them.
    copy->setGeometry(0, 0, 100, 100);

    // Both the bare canvas (40) and the untouched image (255) fall outside this range, so only the
    // eraser's marking over the image counts.
    const auto grey = [](QRgb pixel) { return qGray(pixel) > 100 && qGray(pixel) < 160; };
    const auto white = [](QRgb pixel) { return qGray(pixel) > 200; };
    const struct {
        GraphicsView* view;
        int imageTop;
        const char* name;
    } views[] = {{&thumbnail, 25, "thumbnail"}, {copy.get(), 0, "copy"}};
    for (const auto& shown : views) {
        const QImage shot = drawnOnGrey(*shown.view);
        // Two of four image columns span 50 of 100 points. Counting x from 5 to 44 and from 55 to
        // 94 keeps clear of the outer edges and of the boundary at 50.
        EXPECT_EQ(countPixels(shot, QRect(5, shown.imageTop + 5, 40, 90), grey), 40 * 90) << shown.name;
        EXPECT_EQ(countPixels(shot, QRect(55, shown.imageTop + 5, 40, 90), white), 40 * 90) << shown.name;
    }
}
