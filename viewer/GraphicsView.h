#pragma once

#include "viewer/core/ImageStack.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class GraphicsSlider;
class QPainter;
class ImageViewerController;
class SliceInfoViewController;
class ZoomWindowViewController;

// The one view that shows DICOM images everywhere: a series' thumbnail in the patient list, a
// cell of the viewer's grid, a thumbnail of the viewer's column, the copy that follows a drag,
// or an empty cell. The pixels live in the ImageStack it is; this class adds the widget and
// the view's own fields. View fields use the widget's top-left origin; image coordinates are
// the images' own.
class GraphicsView : public QWidget, public ImageStack {
    Q_OBJECT

public:
    enum class viewModes { thumbnail = 0, full = 1, viewerthumb = 2, dragthumb = 3, none = 4 };

    explicit GraphicsView(QWidget* parent = nullptr);
    GraphicsView(const QRect& frame, QWidget* parent = nullptr);
    ~GraphicsView() override;

    // A new view (no parent, zero frame, mode thumbnail) that shows the receiver's current
    // image: it shares no samples, bitmaps, seqs, window overrides, zoom or pan.
    std::unique_ptr<GraphicsView> copyView() const;

    // The hover dimming of the thumbnail modes: the overlay's height, 0 or 100.
    int overlayHeight() const;

    // Where a thumbnail draws its image: fitted, shape kept, into the view less the caption's
    // 25 points at the top, centred across and standing on the bottom edge.
    static QRectF thumbnailImageRect(const QSizeF& image, const QSizeF& view);

    std::optional<QPointF> startXY;
    std::optional<QPointF> lastXY;
    std::optional<std::int64_t> patientIndex;
    double scrollSensitivity = 2.0;
    double stackSensitivity = 3.0;
    double scrollUpDelta = 0;
    double scrollDownDelta = 0;
    viewModes viewMode = viewModes::thumbnail;
    double zoomLevel = 100.0;
    double zoomSensitivity = 0.01;
    double moveX = 0;
    double moveY = 0;
    // Child widgets, owned by this view as their Qt parent.
    QWidget* overlay = nullptr;
    QWidget* activityView = nullptr;
    ZoomWindowViewController* zoomWindowController = nullptr;
    SliceInfoViewController* sliceInfoController = nullptr;
    GraphicsSlider* slider = nullptr;
    std::optional<double> row;
    std::optional<double> column;
    GraphicsView* draggingThumb = nullptr;
    bool drawRec = false;
    std::optional<QRectF> cropRect;
    std::optional<QRectF> drawRect;
    ImageViewerController* parentWindow = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setOverlayHeight(int height);
    // "Loading..." and the failure text, in the pen's colour.
    void drawStatusText(QPainter& painter, const QString& text);
    // The shown bitmap as an image the right way up (stored row 0 at the top); null when
    // nothing is shown.
    QImage shownImage() const;

    int overlayHeight_ = 0;
};
