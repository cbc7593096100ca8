/*
 * Shows one image of a series in a widget and turns mouse, wheel and key input into stepping,
 * moving, zooming, windowing and erasing. Input handlers change the view's state and ask for a
 * repaint; paintContent then works out the geometry under stackLock and renders the samples once
 * the lock is released. Whole bitmaps are rendered elsewhere and land back through the main queue.
 * Loads are numbered tickets, and whoever swaps the waiting number for 0 owns the load. stackLock
 * guards the image state and patientMutex the series' files and erasers; where both are held,
 * stackLock is taken first.
 */
#include "viewer/GraphicsView.h"

#include "viewer/EraserUndoCommand.h"
#include "viewer/GraphicsSlider.h"
#include "viewer/GraphicsViewAccessible.h"
#include "viewer/ImageViewerController.h"
#include "viewer/KeyRepeat.h"
#include "viewer/SelectedBox.h"
#include "viewer/SeriesLoader.h"
#include "viewer/SeriesOpening.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"
#include "viewer/core/GreyBitmap.h"
#include "viewer/core/Saturating.h"
#include "viewer/core/ViewGeometry.h"

#include "app/Data.h"
#include "dicom/Series.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"
#include "platform/MainQueue.h"

#include <QAccessible>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace {

constexpr int overlayWidth = 100;
// Thumbnails leave this much free above the image for the caption.
constexpr int thumbnailCaption = 25;
// A wheel notch is 120 eighths of a degree; as 3 points it makes one step at the default
// sensitivity of 2.0, and half a notch twice makes one too.
constexpr double pointsPerAngleUnit = 3.0 / 120.0;

// Paints the frame black but for kept (device pixels), which the image covers.
void fillAround(QImage& frame, const QRect& kept) {
    const QRgb black = qRgb(0, 0, 0);
    // A default QRect has top 0 and bottom -1, so with nothing kept each row passes the test below
    // and the whole frame turns black.
    const QRect inside = kept & frame.rect();
    for (int y = 0; y < frame.height(); ++y) {
        // Rows are written as 32-bit pixels, so the frame must be in a 32-bit format such as
        // RGB32.
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        if (y < inside.top() || y > inside.bottom()) {
            std::fill_n(row, frame.width(), black);
        } else {
            // In a row 10 pixels wide with 5 kept from column 2, the two fills blacken columns 0
            // to 1 and 7 to 9. The kept pixels are not touched, so this can run after the image
            // was rendered.
            std::fill(row, row + inside.left(), black);
            std::fill(row + inside.left() + inside.width(), row + frame.width(), black);
        }
    }
}

}  // namespace

GraphicsView::GraphicsView(QWidget* parent) : GraphicsView(QRect(), parent) {}

GraphicsView::GraphicsView(const QRect& frame, QWidget* parent) : QWidget(parent), self_(this) {
    GraphicsViewAccessible::install();
    setGeometry(frame);
    overlay = new QWidget(this);  // owned by this view as its Qt parent
    // Presses on the dimmed strip must reach the view beneath it, which starts drags and opens
    // series.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setAutoFillBackground(true);
    QPalette dim = overlay->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 77));  // black at 30 %
    overlay->setPalette(dim);
    setOverlayHeight(0);
}

// A running load works on this object by reference, so destruction asks it to stop and then waits.
// The wait ends only when loading turns false: a load has to clear it on each way out, and without
// needing this thread, which is blocked here.
GraphicsView::~GraphicsView() {
    if (loading) {
        cancel = true;
        while (loading) {
            std::this_thread::yield();
        }
    }
}

// The copy gets the finished bitmap, its size, the window values and the series, but no samples
// and no sequence list, so it paints through paintBitmap. Only this view's lock is taken: the copy
// is not shared yet, and a bitmap rendered for it lands later through the main queue.
std::unique_ptr<GraphicsView> GraphicsView::copyView() const {
    auto copy = std::make_unique<GraphicsView>();
    const std::lock_guard lock(stackLock);
    copy->imageToDraw = imageToDraw.load();
    copy->imageWidth = imageWidth;
    copy->imageHeight = imageHeight;
    copy->adjWindowCenter = adjWindowCenter;
    copy->adjWindowWidth = adjWindowWidth;
    copy->pixelData = pixelData;
    // A window drag leaves the shown image's bitmap stale (see rightRelease); the copy, which
    // paints a bitmap, gets it with the present window once rendered off this thread.
    if (auto job = shownImageStale() ? bitmapJob(currentIndex) : std::nullopt) {
        renderAndLand(std::move(*job), copy.get(), &GraphicsView::takeCopiedBitmap);
    }
    copy->windowCenterStack = windowCenterStack;
    copy->windowWidthStack = windowWidthStack;
    copy->bitDepth = bitDepth;
    copy->series = series;
    copy->patientIndex = patientIndex;
    // Without a sequence list the copy cannot work out which image it shows. drawnImageRef falls
    // back on this reference, so that the copy still outlines the right erasers.
    copy->copiedImage_ = drawnImageRef();
    return copy;
}

int GraphicsView::overlayHeight() const {
    return overlayHeight_;
}

void GraphicsView::setOverlayHeight(int height) {
    overlayHeight_ = height;
    // The overlay stands on the view's bottom-left corner.
    overlay->setGeometry(0, this->height() - height, overlayWidth, height);
    overlay->setVisible(height > 0);
}

void GraphicsView::enterEvent(QEnterEvent*) {
    if (viewMode == viewModes::thumbnail || viewMode == viewModes::viewerthumb) {
        setOverlayHeight(100);
    }
}

void GraphicsView::leaveEvent(QEvent*) {
    if (viewMode == viewModes::thumbnail || viewMode == viewModes::viewerthumb) {
        setOverlayHeight(0);
    }
}

void GraphicsView::resizeEvent(QResizeEvent*) {
    // The overlay's top is counted from the view's height, so the same height is set again to keep
    // it on the bottom edge: in a view grown from 200 to 300 points, an overlay of 100 moves from
    // y 100 to y 200.
    setOverlayHeight(overlayHeight_);
}

// ---- Drawing ----

QList<QRgb> GraphicsView::shownPalette() const {
    QList<QRgb> palette(256);
    // A buffer too short to reach the pixels gives an empty list. resampledPaint tests for 256
    // colours to catch this.
    if (pixelData.size() < GreyBitmap::pixelOffset) {
        return {};
    }
    for (int i = 0; i < 256; ++i) {
        // Each entry takes four bytes with blue first, hence the reversed order below. Entry 10
        // starts at byte 54 + 40 = 94.
        const auto* entry = pixelData.data() + 54 + 4 * i;
        palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return palette;
}

// The image is built over pixelData's own memory, so use it only while that buffer stays
// unchanged. drawImage and paintBitmap do so with stackLock held by paintContent. A null image
// means there is nothing fit to draw.
QImage GraphicsView::shownImage() const {
    if (imageWidth <= 0 || imageHeight <= 0) {
        return {};
    }
    const auto stride = GreyBitmap::paddedWidth(imageWidth);
    // The first two tests make the casts to int below hold. The third makes sure that the last row
    // is there: with a stride of 512 and 100 rows, 51,200 bytes must follow the pixel offset.
    if (stride > INT32_MAX || imageHeight > INT32_MAX ||
        pixelData.size() < GreyBitmap::pixelOffset + stride * static_cast<std::uint64_t>(imageHeight)) {
        return {};
    }
    QImage image(pixelData.data() + GreyBitmap::pixelOffset, static_cast<int>(imageWidth),
                 static_cast<int>(imageHeight), static_cast<qsizetype>(stride), QImage::Format_Indexed8);
    image.setColorTable(shownPalette());
    // Read straight from the pixel area, stored row 0 is the image's first row: the picture's
    // top, as Qt draws it (a BMP decoder would show it at the bottom).
    return image;
}

// Fits the image under the caption, centred across and standing on the bottom edge. An image of
// 200 by 100 in a view of 100 by 125 has an area of 100 by 100, becomes 100 by 50 and lands at x
// 0, y 75. A view no taller than the caption gives an empty rectangle.
QRectF GraphicsView::thumbnailImageRect(const QSizeF& image, const QSizeF& view) {
    if (image.isEmpty() || view.width() <= 0 || view.height() <= thumbnailCaption) {
        return {};
    }
    const QSizeF area(view.width(), view.height() - thumbnailCaption);
    const QSizeF fitted = image.scaled(area, Qt::KeepAspectRatio);
    return {(view.width() - fitted.width()) / 2, view.height() - fitted.height(), fitted.width(), fitted.height()};
}

// View rectangles have y running up from the bottom edge, while Qt's runs down from the top. In a
// view 300 high, a rectangle with y 20 and height 50 has its top at 300 - 20 - 50 = 230.
QRectF GraphicsView::toWidget(const ViewRect& rect) const {
    return {rect.x, height() - rect.y - rect.h, rect.w, rect.h};
}

void GraphicsView::drawStatusText(QPainter& painter, const QString& text) {
    // The text block's bottom-left corner stands 2 points in and 15 points up.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QRectF(2, 0, width() - 2, height() - 15), Qt::AlignLeft | Qt::AlignBottom, text);
}

// Paints nothing itself: it settles moveX, moveY, cropRect and drawRect for the present size and
// zoom. shownPart, the frame check and the marks read these, so it has to run before them, under
// stackLock.
void GraphicsView::drawImage() {
    if (pixelData.empty() || shownImage().isNull()) {
        return;
    }
    ViewGeometry::Input input;
    input.viewWidth = width();
    input.viewHeight = height();
    input.thumbnail = viewMode == viewModes::thumbnail;
    input.imageWidth = imageWidth;
    input.imageHeight = imageHeight;
    input.zoomLevel = zoomLevel;
    input.moveX = moveX;
    input.moveY = moveY;
    double partialMoveX = moveX;
    const auto fitted = ViewGeometry::fit(input, &partialMoveX);
    if (!fitted) {
        // When no fit is found, only the horizontal move is taken over, as far as fit had changed
        // it. moveY and both rectangles keep their last values.
        moveX = partialMoveX;
        return;
    }
    // The move that fit returns replaces the dragged one, so the next drag goes on from what is
    // really drawn.
    moveX = fitted->moveX;
    moveY = fitted->moveY;
    cropRect = fitted->crop;
    drawRect = fitted->drawn;
    if (viewMode == viewModes::thumbnail) {
        // The image stands on the bottom edge, and its erasers with it.
        drawRect->y = 0;
    }
    if (viewMode == viewModes::full && !sequenceList.empty()) {
        updateOverlays();
    }
}

void GraphicsView::paintBitmap(QImage& frame, const std::optional<QRectF>& part) {
    // Black goes down first, so the bands beside the image, or the whole frame when there is no
    // image, do not show the last frame's pixels.
    frame.fill(Qt::black);
    const QImage image = part ? shownImage() : QImage();
    if (image.isNull()) {
        return;
    }
    // Only the whole pixels around the part are converted for drawing, not the whole image.
    const QRect pixels(
        QPoint(static_cast<int>(std::floor(part->left())), static_cast<int>(std::floor(part->top()))),
        QPoint(static_cast<int>(std::ceil(part->right())) - 1, static_cast<int>(std::ceil(part->bottom())) - 1));
    // For a part from 10.4 to 20.2 across, columns 10 to 20 are cut out and the source starts 0.4
    // into the cut. Keeping that fraction holds the picture in step with the conversions between
    // view and image.
    const QImage cut = image.copy(pixels);
    const QRectF source(part->left() - pixels.x(), part->top() - pixels.y(), part->width(), part->height());
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A part exists only when shownPart found drawRect set, so it can be dereferenced here.
    painter.drawImage(toWidget(*drawRect), cut, source);
}

std::optional<QRectF> GraphicsView::shownPart() const {
    if (!cropRect || !drawRect) {
        return std::nullopt;
    }
    // The part of the crop inside the image, stretched over the drawn rectangle; fractions
    // are kept, so that what is shown matches the conversions to the pixel.
    const double iw = static_cast<double>(imageWidth);
    const double ih = static_cast<double>(imageHeight);
    const double left = std::max(cropRect->minX(), 0.0);
    const double right = std::min(cropRect->maxX(), iw);
    const double bottom = std::max(cropRect->minY(), 0.0);
    const double top = std::min(cropRect->maxY(), ih);
    // Negated comparisons also turn away NaN, which would pass a plain test for an empty part. For
    // an image 100 high and a crop from y 60 to 120, bottom is 60 and top is 100, so the part
    // starts at row 0 and is 40 rows high.
    if (!(left < right) || !(bottom < top)) {
        return std::nullopt;
    }
    // Counted from the picture's top edge, as the stored rows are.
    return QRectF(left, ih - top, right - left, top - bottom);
}

// Prepares the render without running it, so that stackLock can be released first. An empty result
// sends the caller to the bitmap; a result without a job means that no image pixel falls in the
// frame, which then turns black; otherwise the job and its place in the frame are returned.
std::optional<GraphicsView::Resampled> GraphicsView::resampledPaint(const QImage& frame, const QRectF& part) const {
    // The shown image's own samples, when this view keeps them (copies of a view do not).
    const std::size_t index = currentIndex;
    // The samples at the current index serve only when their size is that of the image on show.
    // The frame has to be RGB32 because the job writes whole 32-bit pixels.
    if (index >= rawImageStack.size() || index >= imageWidthStack.size() || index >= imageHeightStack.size() ||
        imageWidthStack[index] != imageWidth || imageHeightStack[index] != imageHeight ||
        frame.format() != QImage::Format_RGB32) {
        return std::nullopt;
    }
    const QList<QRgb> colours = shownPalette();
    if (colours.size() != 256) {
        return std::nullopt;
    }
    WindowRenderer::Palette palette;
    std::copy(colours.begin(), colours.end(), palette.begin());
    const double ratio = frame.devicePixelRatio();
    const QRectF target = toWidget(*drawRect);
    const QRectF device(target.x() * ratio, target.y() * ratio, target.width() * ratio, target.height() * ratio);
    // The device pixels of the frame whose centres lie in the drawn rectangle, its edges
    // included: at a fractional ratio a centre can fall exactly on the image's last edge, as
    // on the frame's last column when the image fills the view.
    const double firstX = std::max(0.0, std::ceil(device.left() - 0.5));
    // A pixel counts when its centre, half a pixel in, is inside. With the rectangle running from
    // 10.2 to 20.5, the first column is ceil(9.7) = 10 and the end is floor(20.0) + 1 = 21, so
    // column 20, whose centre is exactly on the edge, is still drawn.
    const double endX = std::min(static_cast<double>(frame.width()), std::floor(device.right() - 0.5) + 1);
    const double firstY = std::max(0.0, std::ceil(device.top() - 0.5));
    const double endY = std::min(static_cast<double>(frame.height()), std::floor(device.bottom() - 0.5) + 1);
    if (!(firstX < endX) || !(firstY < endY) || !(device.width() > 0) || !(device.height() > 0)) {
        return Resampled{};
    }
    WindowRenderer::Resampling resampling;
    // The step is the distance in image pixels from one device pixel to the next: 256 image pixels
    // over 512 device pixels give 0.5. The start belongs to the first column's left edge, so it
    // can lie just outside the part: with device.left 10.2, firstX 10 and a part starting at 0, it
    // is -0.1.
    resampling.stepX = part.width() / device.width();
    resampling.stepY = part.height() / device.height();
    resampling.left = part.left() + (firstX - device.left()) * resampling.stepX;
    resampling.top = part.top() + (firstY - device.top()) * resampling.stepY;
    resampling.width = static_cast<std::size_t>(endX - firstX);
    resampling.height = static_cast<std::size_t>(endY - firstY);
    // Rendered straight into the frame's rows, 32 bits a pixel.
    resampling.stride = static_cast<std::size_t>(frame.bytesPerLine()) / sizeof(std::uint32_t);
    Resampled paint;
    // Counted in pixels from the start of the buffer: with a stride of 800, row 10 and column 20
    // give 8,020.
    paint.offset = static_cast<std::size_t>(firstY) * resampling.stride + static_cast<std::size_t>(firstX);
    const auto pixels = static_cast<std::size_t>(frame.sizeInBytes()) / sizeof(std::uint32_t);
    // The job is told how many pixels remain after the offset. Taking the smaller value first
    // gives 0 instead of a huge unsigned number should the offset lie past the end.
    paint.job = resampleJob(index, resampling, palette, pixels - std::min(pixels, paint.offset));
    if (!paint.job) {
        return std::nullopt;
    }
    paint.written = QRect(static_cast<int>(firstX), static_cast<int>(firstY), static_cast<int>(resampling.width),
                          static_cast<int>(resampling.height));
    return paint;
}

// An eraser that names its image is matched by that name, whatever place the image has in the
// stack; one without a name is matched by sequence number. In multi mode it covers each image of
// the series.
bool GraphicsView::covers(const Eraser& eraser, const std::optional<ImageRef>& shown) const {
    const bool onShown = eraser.image ? eraser.image == shown : eraser.seq == currentSeq;
    return eraser.mode == EraseMode::multi || onShown;
}

std::size_t GraphicsView::erasersOnShownImage() const {
    const std::lock_guard lock(stackLock);
    if (!series) {
        return 0;
    }
    const auto shown = drawnImageRef();
    // Erasers are only ever changed on the main thread, which asks this.
    return static_cast<std::size_t>(std::count_if(series->erasers.begin(), series->erasers.end(),
                                                  [&](const Eraser& eraser) { return covers(eraser, shown); }));
}

// Call this with stackLock held and after drawImage: the conversions read the rectangles settled
// there. The marks are plain widget rectangles, so they can be painted after the lock is gone.
std::vector<GraphicsView::Mark> GraphicsView::marks() const {
    std::vector<Mark> found;
    if (series) {
        const auto shown = drawnImageRef();
        // Erasers are only ever changed on this thread, so reading them needs no lock here.
        for (const Eraser& eraser : series->erasers) {
            if (!covers(eraser, shown)) {
                continue;
            }
            const auto corner = imageToView({eraser.x, eraser.y});
            const auto opposite = imageToView({eraser.x + eraser.w, eraser.y + eraser.h});
            if (!corner || !opposite) {
                continue;
            }
            const ViewRect outline{corner->x, corner->y, opposite->x - corner->x, opposite->y - corner->y};
            found.push_back({toWidget(outline), QColor::fromRgbF(0.5, 0.5, 0.5)});
        }
    }
    if (drawRec && startXY && lastXY) {
        // While an eraser is drawn, lastXY holds the start minus the pointer, not a point. From a
        // start at (100, 200) to a pointer at (140, 150) it is (-40, 50), so end is (140, 150)
        // again and the band has its corner at (100, 150) and measures 40 by 50.
        const QPointF end = *startXY - *lastXY;
        const ViewRect band{std::min(startXY->x(), end.x()), std::min(startXY->y(), end.y()), std::fabs(lastXY->x()),
                            std::fabs(lastXY->y())};
        found.push_back({toWidget(band), Qt::red});
    }
    return found;
}

void GraphicsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintContent(painter);
    if (hasFocus()) {
        // Inside the selection frame, which lies over a cell's edge.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
}

void GraphicsView::paintContent(QPainter& painter) {
    // Three states: empty while an image is awaited, false when it cannot be displayed, true when
    // it is ready. It is read once, so that one paint does not mix two of them.
    const auto ready = imageToDraw.load();
    if (!ready) {
        if (viewMode == viewModes::thumbnail) {
            // Nothing of its own behind the text: what lies beneath the view shows through.
            painter.setPen(Qt::white);
            drawStatusText(painter, QStringLiteral("Loading..."));
        } else if (!lastFrame_.isNull()) {
            // A cell waiting for its next series keeps showing what it showed.
            painter.drawImage(QPointF(0, 0), lastFrame_);
        }
        return;
    }
    if (!*ready) {
        painter.fillRect(rect(), Qt::lightGray);
        painter.setPen(Qt::black);
        drawStatusText(painter, QStringLiteral("Image\ncannot be\ndisplayed."));
        return;
    }
    // Every pixel of the frame is painted anew, so the last frame's memory serves again while
    // the view keeps its size.
    const qreal ratio = devicePixelRatioF();
    const QSize deviceSize = size() * ratio;
    if (lastFrame_.size() != deviceSize || lastFrame_.devicePixelRatio() != ratio ||
        lastFrame_.format() != QImage::Format_RGB32) {
        lastFrame_ = QImage(deviceSize, QImage::Format_RGB32);
        lastFrame_.setDevicePixelRatio(ratio);
    }
    // Painting goes into lastFrame_ itself, erasers included, so the finished frame is at hand for
    // a cell that later waits for its next series.
    QImage& frame = lastFrame_;
    std::optional<Resampled> resampled;
    std::optional<HandedFrame> handed;
    std::vector<Mark> shownMarks;
    {
        // Only what the render needs is taken under the lock: a load putting an image in
        // place never waits for this render, nor this paint for the load.
        const std::lock_guard lock(stackLock);
        // renderShownFrame builds its frame from these two values instead of asking the widget, so
        // it can do nothing before the first paint with a ready image.
        paintedSize_ = deviceSize;
        paintedRatio_ = ratio;
        drawImage();
        const auto part = shownPart();
        // A handed frame is taken out whether or not it fits, so it serves one paint at most and
        // an outdated one cannot come back.
        handed = std::exchange(handedFrame_, std::nullopt);
        if (handed && !handedFrameFits(*handed, frame.size())) {
            handed.reset();
        }
        resampled = part && !handed ? resampledPaint(frame, *part) : std::nullopt;
        if (!resampled && !handed) {
            // A view without samples (a copy) has no load to wait for.
            paintBitmap(frame, part);
        }
        shownMarks = marks();
    }
    if (handed) {
        frame = std::move(handed->frame);
    } else if (resampled) {
        runResampled(frame, *resampled);
    }
    QPainter framePainter(&frame);
    for (const Mark& mark : shownMarks) {
        framePainter.fillRect(mark.rect, mark.colour);
    }
    framePainter.end();
    painter.drawImage(QPointF(0, 0), frame);
}

void GraphicsView::runResampled(QImage& frame, const Resampled& resampled) {
    if (resampled.job) {
        const std::span pixels(reinterpret_cast<std::uint32_t*>(frame.bits()),
                               static_cast<std::size_t>(frame.sizeInBytes()) / sizeof(std::uint32_t));
        // Needs the same frame that resampledPaint measured, since the offset and the job's stride
        // count that frame's pixels. The span starts at the first covered pixel and runs to the
        // end of the buffer.
        resampled.job->run(pixels.subspan(resampled.offset));
    }
    fillAround(frame, resampled.written);
}

// The frame was rendered without the lock, so the view may have changed since. A zoom, move,
// window change or step makes one of these comparisons fail, and the paint then renders for
// itself. Shared samples prove that it is the same image, which an equal index would not after a
// new load.
bool GraphicsView::handedFrameFits(const HandedFrame& handed, QSize deviceSize) const {
    return handed.frame.size() == deviceSize && handed.crop == cropRect && handed.drawn == drawRect &&
           handed.window == currentWindow() && currentIndex < rawImageStack.size() &&
           rawImageStack[currentIndex].sharesSamples(handed.samples);
}

// Renders ahead of time the frame the next paint would make, from the size and geometry of the
// last one. stackLock is held to gather the input and again to hand over the result, but not
// during the render; handedFrameFits later sorts out a frame that was overtaken. False means that
// nothing was handed over.
bool GraphicsView::renderShownFrame() {
    HandedFrame handed;
    std::optional<Resampled> resampled;
    {
        const std::lock_guard lock(stackLock);
        if (!cropRect || !drawRect || paintedSize_.isEmpty()) {
            return false;
        }
        handed.frame = QImage(paintedSize_, QImage::Format_RGB32);
        handed.frame.setDevicePixelRatio(paintedRatio_);
        handed.crop = *cropRect;
        handed.drawn = *drawRect;
        handed.window = currentWindow();
        const auto part = shownPart();
        resampled = part ? resampledPaint(handed.frame, *part) : std::nullopt;
    }
    if (!resampled || !resampled->job) {
        return false;
    }
    handed.samples = resampled->job->samples;
    runResampled(handed.frame, *resampled);
    const std::lock_guard lock(stackLock);
    handedFrame_ = std::move(handed);
    return true;
}

std::optional<ImageRef> GraphicsView::drawnImageRef() const {
    const auto shown = shownImageRef();
    return shown ? shown : copiedImage_;
}

void GraphicsView::forgetLastFrame() {
    lastFrame_ = QImage();
    update();
}

void GraphicsView::releaseSeries() {
    {
        const std::lock_guard lock(stackLock);
        releaseImages();
        filing_.reset();
    }
    // followFiling goes on only when its generation equals this one, so a call still on its way
    // for the old series finds no match. The next series counts its covered files from none.
    following_ = 0;
    filesCovered_ = 0;
    // A cell with no image ready paints lastFrame_, so without this the released series would stay
    // on screen.
    forgetLastFrame();
}

void GraphicsView::updateOverlays() {
    if (sliceInfoController) {
        std::optional<std::string> description;
        const auto shown = shownImageRef();
        if (series && shown) {
            // Runs inside a paint, with stackLock already held. Code that holds patientMutex must
            // therefore not ask for stackLock, or the two threads could wait for each other.
            const std::lock_guard lock(sharedData().patientMutex);
            // The image may not be in the file list, and the index is then out of range. The
            // description stays empty in that case.
            const auto index = series->indexOfImage(*shown);
            if (index >= 0 && static_cast<std::size_t>(index) < series->FileList.size()) {
                const ImgFile& file = *series->FileList[static_cast<std::size_t>(index)];
                if (const TagInfo* tag = file.findTag(tagNumber(0x0008, 0x103E)); tag && tag->stringValue) {
                    description = SpecificCharacterSet::of(file).decode(*tag->stringValue, vrCodeOf("LO"));
                }
            }
        }
        const auto [number, count] = sliceNumbers();
        const QLabel* text = sliceInfoController->sliceInfoText;
        const QString before = text ? text->text() : QString();
        sliceInfoController->updateSliceInfo(number, count, modality, std::nullopt, description);
        if (text && text->text() != before) {
            // The focused cell's name says which image it shows. Told once the caller has let
            // go of stackLock: a screen reader's bridge reads the name (and the erasers under
            // the lock) as it is told.
            QMetaObject::invokeMethod(this, &GraphicsView::announceName, Qt::QueuedConnection);
        }
    }
    if (!zoomWindowController) {
        return;
    }
    const double shown = ViewGeometry::shownZoom(width(), height(), imageWidth, imageHeight, zoomLevel);
    std::optional<std::size_t> index;
    // A window set by dragging holds for whichever image is shown; without one, the image's own
    // window is the base. The index is needed only in the second case, and it is set whenever one
    // of the two values is missing, which the dereferences below rely on.
    if (!windowCenter || !windowWidth) {
        if (currentIndex >= sequenceList.size()) {
            return;
        }
        index = currentIndex;
    }
    if ((!windowCenter && *index >= windowCenterStack.size()) || (!windowWidth && *index >= windowWidthStack.size())) {
        return;
    }
    const std::int64_t baseCenter = windowCenter ? *windowCenter : windowCenterStack[*index];
    const std::int64_t baseWidth = windowWidth ? *windowWidth : windowWidthStack[*index];
    std::int64_t center = 0;
    std::int64_t width = 0;
    // The dragged offset is added to the base: a centre of 40 with an offset of 15 is shown as 55.
    // If a sum overflows, the readout keeps its former values.
    if (__builtin_add_overflow(baseCenter, adjWindowCenter, &center) ||
        __builtin_add_overflow(baseWidth, adjWindowWidth, &width)) {
        return;
    }
    zoomWindowController->updateZoomInfo(saturatingInt64(shown), center, width);
}

std::optional<ViewPoint> GraphicsView::imageToView(ViewPoint point) const {
    return ViewGeometry::imageToView(point, drawRect, cropRect, width(), height(), imageWidth, imageHeight);
}

std::optional<ViewPoint> GraphicsView::viewToImage(ViewPoint point) const {
    return ViewGeometry::viewToImage(point, drawRect, cropRect, width(), height(), imageWidth, imageHeight);
}

// ---- Mouse and wheel ----

ImageToolbarController* GraphicsView::toolbar() {
    // Null when there is no viewer or it has no toolbar, so each caller tests the result. The
    // pointer is borrowed from the viewer: fetch it anew for each event and do not keep it.
    ImageViewerController* viewer = sharedData().imageViewerController;
    return viewer ? viewer->toolbarController.get() : nullptr;
}

// Qt counts y down from the top, while the handlers, startXY and viewToImage count it up from the
// bottom. In a view 300 high, a press at y 40 becomes 260.
QPointF GraphicsView::eventPoint(const QMouseEvent& event) const {
    return {event.position().x(), height() - event.position().y()};
}

void GraphicsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftPress(eventPoint(*event));
        if (viewMode == viewModes::viewerthumb) {
            SeriesOpening::startDrag(*this, event->position());
        }
    } else if (event->button() == Qt::RightButton) {
        rightPress(eventPoint(*event));
    }
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && viewMode == viewModes::viewerthumb) {
        SeriesOpening::followDrag(*this, event->position());
    } else if (event->buttons() & Qt::LeftButton) {
        leftDrag(eventPoint(*event));
    } else if (event->buttons() & Qt::RightButton) {
        rightDrag(eventPoint(*event));
    }
}

void GraphicsView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a double click here; a ready patient-list thumbnail
    // opens the viewer with its series.
    if (event->button() == Qt::LeftButton && viewMode == viewModes::thumbnail &&
        imageToDraw.load() == std::optional<bool>(true)) {
        SeriesOpening::openAndShow(*this);
        return;
    }
    // Qt sends this event in place of the second press. Unless it is passed on, a drag begun with
    // that press would go on from the first one's start point.
    mousePressEvent(event);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && viewMode == viewModes::viewerthumb) {
        SeriesOpening::drop(*this, event->position());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const auto* modes = toolbar();
        if (viewMode == viewModes::full && modes &&
            modes->leftButtonAction == ImageToolbarController::buttonActions::erase) {
            recordEraser();
        }
    } else if (event->button() == Qt::RightButton) {
        rightRelease();
    }
}

void GraphicsView::select() {
    ImageViewerController* viewer = sharedData().imageViewerController;
    if (!viewer || !viewer->selectedImageBox) {
        return;
    }
    SelectedBox& box = *viewer->selectedImageBox;
    if (box.parentWidget() != this) {
        // One box serves all the cells and is moved to the selected one. Qt hides a widget when
        // its parent changes, which is why show() has to follow.
        box.setParent(this);
    }
    box.gv = this;
    box.raise();
    box.show();
    viewer->updateCellTabStops();
}

void GraphicsView::leftPress(QPointF point) {
    startXY = point;
    lastXY = point;
    if (viewMode != viewModes::full) {
        return;
    }
    select();
    const auto* modes = toolbar();
    drawRec = modes && modes->leftButtonAction == ImageToolbarController::buttonActions::erase;
    if (drawRec) {
        // For an eraser lastXY is the offset from the pointer back to the start, so it begins at
        // zero; for the other actions it is the last pointer position. A press without any
        // movement thus spans no area.
        lastXY = QPointF(0, 0);
    }
}

void GraphicsView::rightPress(QPointF point) {
    startXY = point;
    lastXY = point;
    // Fractions left over from an earlier drag would otherwise shift the window at the first
    // movement of this one.
    windowWidthCarry_ = 0;
    windowCenterCarry_ = 0;
    if (viewMode == viewModes::full) {
        select();
    }
}

void GraphicsView::leftDrag(QPointF point) {
    const auto* modes = toolbar();
    if (viewMode != viewModes::full || !modes || !lastXY || !startXY) {
        return;
    }
    using Action = ImageToolbarController::buttonActions;
    switch (modes->leftButtonAction) {
        case Action::stack:
            // With y running up, dragging down gives a positive delta: from 200 to 195 it is 5,
            // which counts towards changeImage(true). lastXY follows the pointer, so each movement
            // is counted once.
            stackDrag(lastXY->y() - point.y());
            lastXY->setY(point.y());
            break;
        case Action::move:
            moveX += lastXY->x() - point.x();
            moveY += lastXY->y() - point.y();
            lastXY = point;
            update();
            break;
        case Action::erase:
            lastXY = *startXY - point;
            update();
            break;
        case Action::window:
        case Action::zoom:
            break;
    }
}

void GraphicsView::stackDrag(double dy) {
    accumulateStep(dy, stackSensitivity);
}

void GraphicsView::accumulateStep(double delta, double sensitivity) {
    if (delta > 0) {
        scrollDownDelta += delta;
        scrollUpDelta = 0;
        if (scrollDownDelta > sensitivity) {
            scrollDownDelta = 0;
            changeImage(true, -1);
        }
    } else if (delta < 0) {
        scrollUpDelta += -delta;
        scrollDownDelta = 0;
        if (scrollUpDelta > sensitivity) {
            scrollUpDelta = 0;
            changeImage(false, -1);
        }
    }
}

void GraphicsView::rightDrag(QPointF point) {
    const auto* modes = toolbar();
    if (viewMode != viewModes::full || !modes || !lastXY) {
        return;
    }
    using Action = ImageToolbarController::buttonActions;
    if (modes->rightButtonAction == Action::zoom) {
        const double dy = lastXY->y() - point.y();
        double cap = 0;
        {
            const std::lock_guard lock(stackLock);
            // The image's size belongs to the stack state, which a load may be changing, so the
            // limit is worked out under the lock.
            cap = ViewGeometry::maximumZoom(width(), height(), imageWidth, imageHeight);
        }
        // The change grows with the zoom itself, so a drag feels the same at each level. With a
        // sensitivity of 0.01, 5 points down from 100 give 100 - 5 * 100 * 0.01 = 95.
        const double zoomed = zoomLevel - dy * zoomLevel * zoomSensitivity;
        if (std::isfinite(zoomed)) {
            // std::clamp needs its lower bound not to exceed the upper one, so a cap below the
            // minimum zoom is raised to it.
            zoomLevel = std::clamp(zoomed, ViewGeometry::minimumZoom, std::max(cap, ViewGeometry::minimumZoom));
        }
        lastXY->setY(point.y());
        update();
    } else if (modes->rightButtonAction == Action::window) {
        windowDrag(point);
    }
}

void GraphicsView::windowDrag(QPointF point) {
    {
        const std::lock_guard lock(stackLock);
        const std::optional<std::size_t> index =
            currentIndex < sequenceList.size() ? std::optional(currentIndex) : std::nullopt;
        // Without an increment, or with the stacks not yet filled as far as this image, the drag
        // does nothing.
        if (!windowIncrement || !index || *index >= windowWidthStack.size() || *index >= windowCenterStack.size() ||
            *index >= imageStack.size()) {
            return;
        }
        // The window moves in whole numbers, so the fraction is carried to the next event. At 0.4
        // a point, three moves of one point make 0.4, 0.8 and 1.2: the third gives a step of 1 and
        // carries 0.2. Without the carry a slow drag would never change anything.
        const double widthChange = (lastXY->x() - point.x()) * *windowIncrement + windowWidthCarry_;
        const double centerChange = (lastXY->y() - point.y()) * *windowIncrement + windowCenterCarry_;
        constexpr double limit = 9.2e18;
        // The limit lies just under the largest 64-bit integer, about 9.22e18, so the casts below
        // are defined.
        if (!std::isfinite(widthChange) || !std::isfinite(centerChange) || std::fabs(widthChange) >= limit ||
            std::fabs(centerChange) >= limit) {
            return;
        }
        const auto widthStep = static_cast<std::int64_t>(widthChange);
        const auto centerStep = static_cast<std::int64_t>(centerChange);
        std::int64_t newWidth = 0;
        std::int64_t newCenter = 0;
        // Both sums are worked out before either is stored. If one overflows, the offsets, the
        // carries and lastXY stay as they were, and the width cannot change without the centre.
        if (__builtin_sub_overflow(adjWindowWidth, widthStep, &newWidth) ||
            (isNegative ? __builtin_sub_overflow(adjWindowCenter, centerStep, &newCenter)
                        : __builtin_add_overflow(adjWindowCenter, centerStep, &newCenter))) {
            return;
        }
        adjWindowWidth = newWidth;
        adjWindowCenter = newCenter;
        windowWidthCarry_ = widthChange - static_cast<double>(widthStep);
        windowCenterCarry_ = centerChange - static_cast<double>(centerStep);
        lastXY = point;
        // The first drag takes the shown image's own window as the base, so the other images are
        // then shown with the same one instead of their own plus the offset.
        if (!windowWidth) {
            windowWidth = windowWidthStack[*index];
            windowCenter = windowCenterStack[*index];
        }
        // Painting renders the shown part from the samples with this window; the full bitmap
        // is brought up to date once, when the drag ends.
        if (*index < imageState.size()) {
            imageState[*index] = false;
        }
    }
    update();
}

void GraphicsView::rightRelease() {
    const auto* modes = toolbar();
    if (viewMode == viewModes::full && modes &&
        modes->rightButtonAction == ImageToolbarController::buttonActions::window) {
        // The other images were rendered with the old window. The shown one is painted from its
        // samples, so its bitmap waits, stale, until a copy or a step back to it needs it.
        const std::lock_guard lock(stackLock);
        // The base class is named on purpose: this class's own invalidateImages takes stackLock,
        // which is already held here.
        ImageStack::invalidateImages(currentSeq, false);
    }
}

void GraphicsView::recordEraser() {
    // Ends both the mouse and the keyboard eraser. The rectangle in startXY and lastXY is
    // converted to image pixels under stackLock, recorded under patientMutex, then pushed for undo
    // and repainted with neither lock held.
    drawRec = false;
    ImageViewerController* viewer = parentWindow ? parentWindow : sharedData().imageViewerController;
    const auto* modes = toolbar();
    // A run reads the erasers as it writes each file: one drawn now would reach only some.
    // A cell waiting for its next series shows no picture of it (at most the last one's):
    // an eraser drawn there would land on images the user never saw.
    if (modes && startXY && lastXY && !sharedData().runInProgress && imageToDraw.load() == std::optional<bool>(true)) {
        std::optional<Eraser> eraser;
        std::shared_ptr<Series> shown;
        {
            const std::lock_guard lock(stackLock);
            const QPointF end = *startXY - *lastXY;
            const auto from = viewToImage({startXY->x(), startXY->y()});
            const auto to = viewToImage({end.x(), end.y()});
            const auto drawnOn = shownImageRef();
            if (series && from && to && drawnOn) {
                eraser = ViewGeometry::wholePixels(Eraser(modes->eraseMethod, currentSeq, from->x, from->y,
                                                          to->x - from->x, to->y - from->y, imageWidth, imageHeight));
                // Ties the eraser to the image itself, so it stays with it when files filed later
                // shift the stack.
                eraser->image = drawnOn;
                // Holding the series keeps it alive and fixes the target: a load that puts another
                // one in the cell after the lock is released cannot redirect this eraser.
                shown = series;
            }
        }
        if (eraser) {
            {
                const std::lock_guard lock(sharedData().patientMutex);
                shown->erasers.push_back(*eraser);
            }
            if (viewer) {
                viewer->manager.push(std::make_unique<EraserUndoCommand>(viewer, this, shown, *eraser).release());
                viewer->repaintSeries(*shown);
            }
        }
    }
    update();
}

void GraphicsView::removeEraser(Series& series, const Eraser& eraser) {
    const std::lock_guard lock(sharedData().patientMutex);
    auto& erasers = series.erasers;
    // The undo command keeps its own copy of the eraser, so there is no identity to compare, only
    // the values. They were copied unchanged, so exact equality holds even for the fractional
    // type.
    const auto same = [&eraser](const Eraser& held) {
        return held.x == eraser.x && held.y == eraser.y && held.w == eraser.w && held.h == eraser.h &&
               held.mode == eraser.mode && held.seq == eraser.seq && held.image == eraser.image;
    };
    // Searching from the back takes away the newest of several equal erasers, and only that one.
    // An eraser no longer there is passed over quietly.
    const auto found = std::find_if(erasers.rbegin(), erasers.rend(), same);
    if (found != erasers.rend()) {
        // The base of a reverse iterator points one element further on, so it is advanced once to
        // reach the element that was found.
        erasers.erase(std::next(found).base());
    }
}

void GraphicsView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // A touchpad reports points; a wheel reports angles.
    const double dx = pixels.isNull() ? angle.x() * pointsPerAngleUnit : pixels.x();
    const double dy = pixels.isNull() ? angle.y() * pointsPerAngleUnit : pixels.y();
    const bool passOn = viewMode == viewModes::viewerthumb || dx != 0;
    // An event that is not accepted goes on to the parent, so a thumbnail column or the area
    // around a cell can scroll. A slanting movement over a grid cell is passed on and still steps
    // the images below.
    event->setAccepted(!passOn);
    if (viewMode == viewModes::full && dy != 0) {
        accumulateStep(dy, scrollSensitivity);
    }
}

// ---- Stepping, stale images and sync ----

bool GraphicsView::showAndFollow(std::size_t index) {
    // The caller holds stackLock. showImage comes first, so a failure leaves the slider where it
    // was.
    if (!showImage(index)) {
        return false;
    }
    renderShownLater();
    if (slider) {
        const std::size_t count = sequenceList.size();
        // Image 3 of a stack of 5, counted from 0, stands at 3 / 4 = 0.75; a single image stands
        // at 0, which avoids dividing by zero. setDoubleValue sends no signal: otherwise
        // moveSlider would come back here and ask for stackLock while it is held.
        slider->setDoubleValue(count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0);
    }
    return true;
}

// With a step given, stepIndex picks the target and index is ignored; without one, index is the
// target and must lie in the stack. Asking for the image already shown does nothing. The position
// is read under the lock, and the other cells are told after it is released.
void GraphicsView::changeImage(std::optional<bool> step, std::int64_t index) {
    std::optional<double> position;
    {
        const std::lock_guard lock(stackLock);
        std::optional<std::size_t> at;
        if (!step) {
            if (index < 0 || static_cast<std::size_t>(index) >= sequenceList.size()) {
                return;
            }
            at = static_cast<std::size_t>(index);
        } else {
            at = stepIndex(*step);
        }
        if (!at || *at == currentIndex || *at >= imageStack.size() || !showAndFollow(*at)) {
            return;
        }
        if (*at < positionStack.size()) {
            position = positionStack[*at];
        }
    }
    update();
    const auto* modes = toolbar();
    if (position && modes && modes->scrollMethod == ImageToolbarController::syncScroll::sync) {
        syncCells(*position);
    }
}

void GraphicsView::renderShownLater() {
    if (!shownImageStale()) {
        return;
    }
    // One whole render runs at a time, and requests made meanwhile only raise a flag. Three steps
    // during a render thus lead to one more, for the image shown when it ends. Needs stackLock
    // held.
    if (wholeRender_) {
        wholeRenderAgain_ = true;
        return;
    }
    auto job = bitmapJob(currentIndex);
    if (!job) {
        return;
    }
    wholeRender_ = true;
    renderAndLand(std::move(*job), self_, &GraphicsView::wholeRenderDone);
}

void GraphicsView::renderAndLand(BitmapJob job, QPointer<GraphicsView> view, Landing land) {
    if (view) {
        job.wanted = view->alive_;
    }
    BitmapJob::renderLater(job, [view, job, land](std::vector<std::uint8_t> bitmap) {
        // The bitmap is made elsewhere and lands on the main thread. Widgets are destroyed there
        // too, so the view cannot vanish between the test below and the call.
        mainQueue().async([view, job, land, bitmap = std::move(bitmap)]() mutable {
            if (view) {
                (view.data()->*land)(job, std::move(bitmap));
            }
        });
    });
}

void GraphicsView::takeCopiedBitmap(const BitmapJob&, std::vector<std::uint8_t> bitmap) {
    {
        const std::lock_guard lock(stackLock);
        pixelData = std::move(bitmap);
    }
    update();
}

void GraphicsView::wholeRenderDone(const BitmapJob& job, std::vector<std::uint8_t> bitmap) {
    {
        const std::lock_guard lock(stackLock);
        // Cleared before renderShownLater runs again below, which would otherwise take this
        // finished render for a running one and only raise the flag.
        wholeRender_ = false;
        // Dropped when the window changed meanwhile: a drag leaves the bitmap stale anyway.
        placeBitmap(job, std::move(bitmap));
        if (wholeRenderAgain_) {
            wholeRenderAgain_ = false;
            renderShownLater();
        }
    }
    update();
}

void GraphicsView::syncCells(double position) {
    std::optional<std::string> shownModality;
    {
        const std::lock_guard lock(stackLock);
        shownModality = modality;
    }
    // This cell's lock is released first: no code holds two views' locks at once.
    const ImageViewerController* viewer = sharedData().imageViewerController;
    if (!viewer || !shownModality) {
        return;
    }
    for (const auto& cell : viewer->imageViewers) {
        if (cell && cell != this) {
            cell->followCell(shownModality, position);
        }
    }
}

// Moves this cell to the image nearest to the position, if both cells show the same modality. It
// does not call syncCells itself, so two cells in step cannot keep sending each other on.
void GraphicsView::followCell(const std::optional<std::string>& stepped, double position) {
    {
        const std::lock_guard lock(stackLock);
        // An absent modality matches nothing.
        if (imageStack.empty() || positionStack.empty() || !stepped || !modality || *stepped != *modality) {
            return;
        }
        const auto best = nearestPosition(position);
        if (!best || *best >= imageStack.size() || currentIndex == *best || !showAndFollow(*best)) {
            return;
        }
    }
    update();
}

void GraphicsView::invalidateImages(std::int64_t seq, bool all) {
    const std::lock_guard lock(stackLock);
    ImageStack::invalidateImages(seq, all);
}

void GraphicsView::resetView() {
    zoomLevel = 100.0;
    moveX = 0;
    moveY = 0;
    {
        const std::lock_guard lock(stackLock);
        adjWindowCenter = 0;
        adjWindowWidth = 0;
        // windowDrag tests only windowWidth before filling both values, so the two have to be set
        // and cleared together.
        windowWidth.reset();
        windowCenter.reset();
        ImageStack::invalidateImages(0, true);
        const std::optional<std::size_t> index =
            currentIndex < sequenceList.size() ? std::optional(currentIndex) : std::nullopt;
        if (index && *index < imageStack.size()) {
            // Puts up the stored bitmap at once; a stale one is replaced when the render asked for
            // below lands.
            pixelData = imageStack[*index];
            renderShownLater();
        }
    }
    update();
}

// ---- Loading a series ----

void GraphicsView::postStep(std::uint64_t generation, std::function<void(GraphicsView&)> step,
                            std::optional<LoadTicket> copyOf) const {
    // A step runs only if the view still exists and no newer generation has begun, so a late step
    // of an old load cannot touch the new series. The drag copy goes in either case, as it belongs
    // to the ticket and not to the cell's present load.
    mainQueue().async([view = self_, generation, step = std::move(step), copyOf = std::move(copyOf)] {
        if (step && view && view->loadGeneration == generation) {
            step(*view);
        }
        if (copyOf) {
            removeDragCopy(*copyOf);
        }
    });
}

void GraphicsView::removeDragCopy(const LoadTicket& ticket) {
    // A newer drag from the same thumbnail may have put its own copy here, and that one must stay.
    if (ticket.source && ticket.source->draggingThumb == ticket.copy) {
        ticket.source->draggingThumb = nullptr;
    }
    if (ticket.copy) {
        // Owned by the viewer's container as its Qt parent; its spinner goes with it.
        ticket.copy->hide();
        ticket.copy->deleteLater();
    }
}

GraphicsView::LoadTicket GraphicsView::queueLoad(QPointer<GraphicsView> source, bool followUp) {
    // A stop asked of the previous load after its last check has nothing left to stop.
    cancel = false;
    loading = true;
    // The copy being dragged is noted now, because the source may start another drag before this
    // load ends. Zero in queuedLoad_ means that nothing waits, so a ticket's number must not be
    // zero.
    const LoadTicket ticket{++loadCount_, loadGeneration, source,
                            source ? source->draggingThumb : QPointer<GraphicsView>(), followUp};
    queuedTicket_ = ticket;
    queuedLoad_ = ticket.number;
    return ticket;
}

// Withdraws a load that no worker has begun. True means that it is gone and the cell is free;
// false means that nothing waited or the load is already running, and then it has to be stopped
// through cancel.
bool GraphicsView::supersedeQueuedLoad() {
    if (!queuedTicket_) {
        return false;
    }
    std::uint64_t waiting = queuedTicket_->number;
    const LoadTicket superseded = *queuedTicket_;
    queuedTicket_.reset();
    // A worker makes the same exchange in loadSeries, and only one of the two can find the number
    // still there. The winner has the load, so it is never both withdrawn and run.
    if (!queuedLoad_.compare_exchange_strong(waiting, 0)) {
        // A worker has taken it up: it runs, and stops at its next check when asked.
        return false;
    }
    // It will find itself superseded and touch nothing of the cell: the cell is let go here.
    cancel = false;
    // The withdrawn load returns without clearing this flag, and the destructor would then wait
    // for it forever.
    loading = false;
    removeDragCopy(superseded);
    return true;
}

void GraphicsView::loadSeries(const std::shared_ptr<Series>& newSeries, QPointer<GraphicsView> source) {
    loadSeries(newSeries, queueLoad(std::move(source)));
}

void GraphicsView::loadSeries(const std::shared_ptr<Series>& newSeries, const LoadTicket& ticket) {
    std::uint64_t waiting = ticket.number;
    // The exchange writes the value it found into its first argument when it fails, hence the
    // local copy of the ticket's number.
    if (!queuedLoad_.compare_exchange_strong(waiting, 0)) {
        // Superseded while it waited for a worker: the cell, its flags and this load's copy
        // are a newer load's business now.
        return;
    }
    SeriesLoader(*this, newSeries, ticket).run();
}

void GraphicsView::followFiling(std::uint64_t generation) {
    // The generation must match both the cell's load and the one it follows, so a notice meant for
    // an earlier series starts nothing.
    if (loading || loadGeneration != generation || following_ != generation) {
        // A running load visits the file, and asks again when it ends.
        return;
    }
    std::shared_ptr<Series> shown;
    {
        const std::lock_guard lock(stackLock);
        shown = series;
    }
    if (!shown) {
        return;
    }
    std::size_t filed = 0;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        filed = shown->FileList.size();
    }
    ImageViewerController* window = parentWindow ? parentWindow : sharedData().imageViewerController;
    // Only files beyond those already covered call for a load: with 40 covered, 43 filed start one
    // and 40 do not. Several notices that arrive together thus end in a single load.
    if (filed <= filesCovered_ || !window || !sharedData().scanQueue) {
        return;
    }
    runOnScanQueue(shown, queueLoad(nullptr, true), *window);
}

void GraphicsView::runOnScanQueue(const std::shared_ptr<Series>& loaded, const LoadTicket& ticket,
                                  const ImageViewerController& window) {
    // The view is captured as a plain pointer, so the gate is what keeps it valid. The shared lock
    // is held for the whole load: closing the gate under an exclusive lock waits for running
    // loads, and tasks still queued then find it closed and leave the view alone.
    sharedData().scanQueue->async([gate = window.loadGate, view = this, loaded, ticket] {
        // The cells live as long as the viewer, which closes the gate before they go.
        const std::shared_lock lock(gate->mutex);
        if (gate->open) {
            view->loadSeries(loaded, ticket);
        }
    });
}

// Does what a click would do for the keyboard and reports whether there was anything to do. A
// patient-list thumbnail that is not ready yet gives false.
bool GraphicsView::activate() {
    if (viewMode == viewModes::thumbnail && imageToDraw.load() == std::optional<bool>(true)) {
        SeriesOpening::openAndShow(*this);
        return true;
    }
    if (viewMode == viewModes::viewerthumb) {
        SeriesOpening::showInSelectedCell(*this);
        return true;
    }
    return false;
}

void GraphicsView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keys on the number pad carry a modifier of their own; without dropping it, Enter there would
    // not count as a plain press.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool press = (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
                       modifiers == Qt::NoModifier;
    // While an eraser is being drawn it has first claim on the keys, so the arrows move it instead
    // of stepping images. Control makes the step 1 point instead of 10, and Shift changes the size
    // instead of the place.
    if (keyEraser_) {
        const double step = (modifiers & Qt::ControlModifier) ? 1.0 : 10.0;
        const bool size = (modifiers & Qt::ShiftModifier) != 0;
        switch (key) {
            case Qt::Key_Left:
                moveKeyboardEraser(-step, 0, size);
                break;
            case Qt::Key_Right:
                moveKeyboardEraser(step, 0, size);
                break;
            case Qt::Key_Up:
                moveKeyboardEraser(0, -step, size);
                break;
            case Qt::Key_Down:
                moveKeyboardEraser(0, step, size);
                break;
            case Qt::Key_Escape:
                endKeyboardEraser(false);
                break;
            default:
                if (!press) {
                    QWidget::keyPressEvent(event);
                    return;
                }
                // A press that comes too early or from a held key is still accepted below but
                // draws nothing, so the press that started the eraser cannot also finish it.
                if (!KeyRepeat::repeated(*event) && keyboardEraserSeen()) {
                    endKeyboardEraser(true);
                }
        }
        event->accept();
        return;
    }
    const bool opens = viewMode == viewModes::viewerthumb ? press || SeriesOpening::opensViewer(*event)
                                                            : SeriesOpening::opensViewer(*event);
    if ((viewMode == viewModes::thumbnail || viewMode == viewModes::viewerthumb) && opens) {
        // A held key opens once.
        if (!KeyRepeat::repeated(*event)) {
            activate();
        }
        event->accept();
        return;
    }
    // startKeyboardEraser stands last because it changes the view once it is reached. When it
    // declines, the key goes on to the tests below.
    if (isGridCell() && press && !KeyRepeat::repeated(*event) && startKeyboardEraser()) {
        event->accept();
        return;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (isGridCell() && arrow && modifiers == Qt::ControlModifier) {
        parentWindow->focusNeighbourCell(*this, key);
        event->accept();
        return;
    }
    // QWidget leaves the key unaccepted, so it reaches the parent. The plain arrows take this way
    // too.
    QWidget::keyPressEvent(event);
}

bool GraphicsView::event(QEvent* event) {
    // Escape drops the eraser being drawn before it would close the window.
    if (event->type() == QEvent::ShortcutOverride && keyEraser_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting this event makes Qt deliver Escape as an ordinary key press, which
        // keyPressEvent then handles, instead of running a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void GraphicsView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (isGridCell()) {
        // The focused cell is the one the arrows, the toolbar and a column thumbnail act on.
        select();
    }
    // Tabbing can give the focus to a view that is scrolled out of sight. The nearest scroll area
    // brings it into view, and the search stops there.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
    update();
}

void GraphicsView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The keys that move or finish the eraser no longer arrive without the focus, so it is dropped
    // undrawn.
    if (keyEraser_) {
        endKeyboardEraser(false);
    }
    update();
}

bool GraphicsView::startKeyboardEraser() {
    const auto* modes = toolbar();
    if (viewMode != viewModes::full || !modes || modes->leftButtonAction != ImageToolbarController::buttonActions::erase ||
        imageToDraw.load() != std::optional<bool>(true) || sharedData().runInProgress) {
        return false;
    }
    QRectF shown;
    {
        const std::lock_guard lock(stackLock);
        if (!drawRect) {
            return false;
        }
        // Cut to the widget, so that the eraser starts in sight even when the zoomed image reaches
        // far beyond the cell.
        shown = toWidget(*drawRect) & QRectF(rect());
    }
    if (shown.isEmpty()) {
        return false;
    }
    // A quarter of the image's width and height, over its middle: arrows take it from there.
    QRectF box(0, 0, std::max(shown.width() / 4, 8.0), std::max(shown.height() / 4, 8.0));
    // A shown image of 400 by 300 gives a box of 100 by 75 with its left edge 150 points in.
    // Neither side starts below 8 points, so it can be seen on a small image too.
    box.moveCenter(shown.center());
    keyEraser_ = box;
    keyEraserShown_.start();
    keyEraserMoved_ = false;
    followKeyboardEraser();
    return true;
}

bool GraphicsView::keyboardEraserSeen() const {
    // Shorter than anyone takes to look at where it lies, longer than two quick presses of the
    // key that started it.
    constexpr qint64 lookMilliseconds = 500;
    return keyEraserMoved_ || keyEraserShown_.elapsed() >= lookMilliseconds;
}

void GraphicsView::moveKeyboardEraser(double dx, double dy, bool size) {
    if (!keyEraser_) {
        return;
    }
    QRectF box = *keyEraser_;
    const QRectF bounds(rect());
    // Sizing moves the right and bottom edges and keeps at least 1 point; moving keeps the size.
    // In a view 400 wide, a box 100 wide at 150 can grow to 250 or move as far as 300. The limits
    // are the view's, not the image's, so the box may reach past the picture.
    if (size) {
        box.setWidth(std::clamp(box.width() + dx, 1.0, bounds.right() - box.left()));
        box.setHeight(std::clamp(box.height() + dy, 1.0, bounds.bottom() - box.top()));
    } else {
        box.moveLeft(std::clamp(box.left() + dx, bounds.left(), bounds.right() - box.width()));
        box.moveTop(std::clamp(box.top() + dy, bounds.top(), bounds.bottom() - box.height()));
    }
    keyEraser_ = box;
    keyEraserMoved_ = true;
    followKeyboardEraser();
}

void GraphicsView::followKeyboardEraser() {
    const QRectF box = *keyEraser_;
    // As a drag from the top-left corner to the bottom-right one leaves it, in y-up points.
    startXY = QPointF(box.left(), height() - box.top());
    // In a view 300 high, a box from (150, 100) to (250, 175) starts at (150, 200) and ends at
    // (250, 125), so lastXY is (-100, 75). marks and recordEraser then treat it just like a mouse
    // drag.
    lastXY = *startXY - QPointF(box.right(), height() - box.bottom());
    drawRec = true;
    update();
    announceName();
}

void GraphicsView::endKeyboardEraser(bool draw) {
    // Only the box is cleared: recordEraser reads the rectangle from startXY and lastXY, which the
    // last followKeyboardEraser left in place.
    keyEraser_.reset();
    if (draw) {
        recordEraser();
    } else {
        drawRec = false;
    }
    update();
    announceName();
}

std::optional<QRectF> GraphicsView::keyboardEraserPixels() const {
    if (!keyEraser_) {
        return std::nullopt;
    }
    const std::lock_guard lock(stackLock);
    const auto corner = viewToImage({keyEraser_->left(), height() - keyEraser_->top()});
    const auto opposite = viewToImage({keyEraser_->right(), height() - keyEraser_->bottom()});
    if (!corner || !opposite) {
        return std::nullopt;
    }
    // The pixels drawing it would burn: whole pixels, clipped to the image, as a drawn eraser.
    const Eraser burned = ViewGeometry::wholePixels(Eraser(EraseMode::single, currentSeq, corner->x, corner->y,
                                                           opposite->x - corner->x, opposite->y - corner->y,
                                                           imageWidth, imageHeight));
    // Image points are y-up from the picture's bottom edge; a listener counts rows from the top.
    const double h = static_cast<double>(imageHeight);
    // In an image 512 high, an eraser with y 100 and height 50 has its top at row 512 - 150 = 362.
    return QRectF(burned.x, h - (burned.y + burned.h), burned.w, burned.h);
}

void GraphicsView::announceName() {
    // Call this without stackLock, since a screen reader may read the view's state, and take that
    // lock, while it is told. Views without the focus stay silent, so only the cell the user is on
    // is read out.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
