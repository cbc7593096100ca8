#include "viewer/GraphicsView.h"

#include "viewer/core/GreyBitmap.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cstring>

namespace {

constexpr int overlayWidth = 100;
// Thumbnails leave this much free above the image for the caption.
constexpr int thumbnailCaption = 25;

}  // namespace

GraphicsView::GraphicsView(QWidget* parent) : GraphicsView(QRect(), parent) {}

GraphicsView::GraphicsView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    overlay = new QWidget(this);  // owned by this view as its Qt parent
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setAutoFillBackground(true);
    QPalette dim = overlay->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 77));  // black at 30 %
    overlay->setPalette(dim);
    setOverlayHeight(0);
}

GraphicsView::~GraphicsView() = default;

std::unique_ptr<GraphicsView> GraphicsView::copyView() const {
    auto copy = std::make_unique<GraphicsView>();
    const std::lock_guard lock(stackLock);
    copy->imageToDraw = imageToDraw.load();
    copy->imageWidth = imageWidth;
    copy->imageHeight = imageHeight;
    copy->adjWindowCenter = adjWindowCenter;
    copy->adjWindowWidth = adjWindowWidth;
    copy->pixelData = pixelData;
    copy->windowCenterStack = windowCenterStack;
    copy->windowWidthStack = windowWidthStack;
    copy->bitDepth = bitDepth;
    copy->series = series;
    copy->patientIndex = patientIndex;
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
    setOverlayHeight(overlayHeight_);
}

QImage GraphicsView::shownImage() const {
    if (imageWidth <= 0 || imageHeight <= 0) {
        return {};
    }
    const auto stride = GreyBitmap::paddedWidth(imageWidth);
    if (stride > INT32_MAX || imageHeight > INT32_MAX ||
        pixelData.size() < GreyBitmap::pixelOffset + stride * static_cast<std::uint64_t>(imageHeight)) {
        return {};
    }
    QImage image(pixelData.data() + GreyBitmap::pixelOffset, static_cast<int>(imageWidth),
                 static_cast<int>(imageHeight), static_cast<qsizetype>(stride), QImage::Format_Indexed8);
    QList<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto* entry = pixelData.data() + 54 + 4 * i;
        palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    image.setColorTable(palette);
    // Read straight from the pixel area, stored row 0 is already the top row (a BMP decoder
    // would show it at the bottom). copy() detaches from pixelData before the lock is released.
    return image.copy();
}

QRectF GraphicsView::thumbnailImageRect(const QSizeF& image, const QSizeF& view) {
    if (image.isEmpty() || view.width() <= 0 || view.height() <= thumbnailCaption) {
        return {};
    }
    const QSizeF area(view.width(), view.height() - thumbnailCaption);
    const QSizeF fitted = image.scaled(area, Qt::KeepAspectRatio);
    return {(view.width() - fitted.width()) / 2, view.height() - fitted.height(), fitted.width(), fitted.height()};
}

void GraphicsView::drawStatusText(QPainter& painter, const QString& text) {
    // The text block's bottom-left corner stands 2 points in and 15 points up.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QRectF(2, 0, width() - 2, height() - 15), Qt::AlignLeft | Qt::AlignBottom, text);
}

void GraphicsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto ready = imageToDraw.load();
    QImage image;
    {
        const std::lock_guard lock(stackLock);
        if (ready.value_or(false)) {
            image = shownImage();
        }
    }
    if (!ready) {
        // Nothing of its own behind the text: what lies beneath the view shows through.
        if (viewMode == viewModes::thumbnail) {
            painter.setPen(Qt::white);
            drawStatusText(painter, QStringLiteral("Loading..."));
        }
        return;
    }
    if (!*ready) {
        painter.fillRect(rect(), Qt::lightGray);
        painter.setPen(Qt::black);
        drawStatusText(painter, QStringLiteral("Image\ncannot be\ndisplayed."));
        return;
    }
    painter.fillRect(rect(), Qt::black);
    if (image.isNull()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (viewMode == viewModes::thumbnail) {
        painter.drawImage(thumbnailImageRect(image.size(), size()), image);
        return;
    }
    const QSizeF fitted = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image);
}
