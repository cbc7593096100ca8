#pragma once

#include "dicom/FilingSignal.h"
#include "dicom/SeriesThumbnail.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/ViewRect.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

class Eraser;
class GraphicsSlider;
class QPainter;
class ImageToolbarController;
class ImageViewerController;
class SliceInfoViewController;
class ZoomWindowViewController;

// The one view that shows DICOM images everywhere: a series' thumbnail in the patient list, a
// cell of the viewer's grid, a thumbnail of the viewer's column, the copy that follows a drag,
// or an empty cell. The pixels live in the ImageStack it is; this class adds the widget and
// the view's own fields.
//
// Geometry is y-up, as the image rows are: view points have their origin at the bottom-left
// corner (startXY, lastXY, drawRect) and image points at the picture's bottom-left corner
// (cropRect, erasers). Qt's y-down coordinates are converted once, where events come in and
// where the painter draws.
class GraphicsView : public QWidget, public ImageStack, public SeriesThumbnail {
    Q_OBJECT
    friend class SeriesLoader;

public:
    enum class viewModes { thumbnail = 0, full = 1, viewerthumb = 2, dragthumb = 3, none = 4 };

    explicit GraphicsView(QWidget* parent = nullptr);
    GraphicsView(const QRect& frame, QWidget* parent = nullptr);
    // Waits for a running series load to stop: it works on this view's stacks.
    ~GraphicsView() override;

    // A new view (no parent, zero frame, mode thumbnail) that shows the receiver's current
    // image: it shares no samples, bitmaps, seqs, window overrides, zoom or pan. When the shown
    // image's bitmap is stale, the copy gets it as it is, and the bitmap rendered with the
    // present window once a whole render off the main thread is done. Main thread.
    std::unique_ptr<GraphicsView> copyView() const;

    // The hover dimming of the thumbnail modes: the overlay's height, 0 or 100.
    int overlayHeight() const;

    // Where a thumbnail draws its image: fitted, shape kept, into the view less the caption's
    // 25 points at the top, centred across and standing on the bottom edge (y-down).
    static QRectF thumbnailImageRect(const QSizeF& image, const QSizeF& view);

    // Fits, zooms and pans the shown image: sets cropRect and drawRect, writes the clamped
    // pan back and, in a grid cell, refreshes both overlays. Callers hold stackLock.
    void drawImage();
    // The two conversions between view points and image pixels (both y-up); nothing before
    // the image has been drawn. Callers hold stackLock.
    std::optional<ViewPoint> imageToView(ViewPoint point) const;
    std::optional<ViewPoint> viewToImage(ViewPoint point) const;

    // Renders what the view showed at its last paint again, with the present window, from its
    // samples at the size it is shown, on the calling thread: the stack lock is held only to
    // take the job, so a paint never waits for the render. The next paint shows the frame
    // unless the view has changed since. False when the view was not painted yet (its first
    // paint renders it) or keeps no samples.
    bool renderShownFrame();

    // A cell that waits for its first image shows the last frame it drew, as a cell does
    // while a new series loads; this drops it, so that the cell draws nothing.
    void forgetLastFrame();
    // The cell was emptied or its window closed: it lets go of the series it showed, every
    // image of it and its news of files filed into it. Main thread, after the cell's
    // generation moved on, so that a load still running puts no image in place any more.
    void releaseSeries();

    // Steps to the next (step false) or previous (step true) seq, or with no step to the
    // image at stack index index; then moves the other cells of the modality along.
    void changeImage(std::optional<bool> step, std::int64_t index);
    void invalidateImages(std::int64_t seq, bool all);
    // Zoom 100, no pan, each image's own window: the paint shows the image so at once, and its
    // bitmap follows once its whole render is done.
    void resetView();
    // One load of a series into this cell, from the moment it is queued: its number, the
    // cell's generation then, and the source thumbnail with the drag copy that flew in for it
    // (and carries its spinner), which the load removes when it shows its first image, stops
    // or ends.
    struct LoadTicket {
        std::uint64_t number = 0;
        std::uint64_t generation = 0;
        QPointer<GraphicsView> source;
        QPointer<GraphicsView> copy;
        // Reads only the files filed into the shown series since a load last visited them all.
        bool followUp = false;
    };
    // Claims the cell for a load about to be queued: loading is true from here until the load
    // ends, stops or is superseded, so no second load starts on the cell meanwhile. Main
    // thread (or the one thread of a caller that runs the load itself), only while loading is
    // false.
    LoadTicket queueLoad(QPointer<GraphicsView> source, bool followUp = false);
    // A load queued on this cell that no worker has taken up yet will never start: the cell
    // is let go at once and that load's drag copy goes. False when no load waits; a running
    // one is asked to stop through cancel instead. Main thread.
    bool supersedeQueuedLoad();
    // Reads every image of the series into this cell, in seq order, on the calling worker;
    // a load superseded before it started does nothing, and one whose cell has moved on since
    // it was queued (emptied, or asked to stop) only lets go of the cell and its drag copy.
    // From then on the cell follows the series: every file filed into it later joins the
    // cell's images in its place (see SeriesLoader, which also says what reaches the main
    // queue).
    void loadSeries(const std::shared_ptr<Series>& series, const LoadTicket& ticket);
    // Runs a queued load on the scan queue, while the viewer window that holds this cell lets
    // loads run.
    void runOnScanQueue(const std::shared_ptr<Series>& loaded, const LoadTicket& ticket,
                        const ImageViewerController& window);
    // Claims the cell and loads on the calling thread at once.
    void loadSeries(const std::shared_ptr<Series>& series, QPointer<GraphicsView> source);
    // Takes a load's drag copy off the screen, and off its source when it is still the
    // source's; main thread.
    static void removeDragCopy(const LoadTicket& ticket);
    // A file was filed into the series a load of this generation showed: once no load runs,
    // a follow-up load reads the files no load has visited yet. Main thread.
    void followFiling(std::uint64_t generation);
    // Takes a recorded eraser off its series again: the newest one equal to it.
    static void removeEraser(Series& series, const Eraser& eraser);

    // What Return, or an assistive tool's press, does on a thumbnail: a ready patient-list
    // thumbnail opens the viewer with its series, a column thumbnail shows its series in the
    // selected cell. False where it does nothing.
    bool activate();
    // A cell of the viewer's grid (not a thumbnail, a copy or a column thumbnail).
    bool isGridCell() const { return parentWindow != nullptr; }
    // The erasers that black out the image shown. Main thread.
    std::size_t erasersOnShownImage() const;
    // The eraser being drawn with the keyboard, in widget points (y-down), while one is.
    const std::optional<QRectF>& keyboardEraser() const { return keyEraser_; }
    // The same in the shown image's pixels, counted from its top-left corner and kept inside
    // it; nothing without one or before the image is drawn.
    std::optional<QRectF> keyboardEraserPixels() const;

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
    QPointer<QWidget> activityView;
    // Set by the viewer window, which owns them.
    ZoomWindowViewController* zoomWindowController = nullptr;
    SliceInfoViewController* sliceInfoController = nullptr;
    QPointer<GraphicsSlider> slider;
    std::optional<double> row;
    std::optional<double> column;
    QPointer<GraphicsView> draggingThumb;
    bool drawRec = false;
    std::optional<ViewRect> cropRect;
    std::optional<ViewRect> drawRect;
    ImageViewerController* parentWindow = nullptr;
    // Bumped when the cell is emptied or set up for a new series: steps a load posted under an
    // older value find it changed and do nothing.
    std::atomic<std::uint64_t> loadGeneration{0};
    // Bumped by every show of the cell: a show still waiting for an old load gives way.
    std::uint64_t showGeneration = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Return opens a thumbnail's series; in a cell with the Erase tool, Return or Space
    // starts an eraser, the arrows move it (by one point with Ctrl), Shift and the arrows size
    // it, Return or Space draws it and Escape drops it.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintContent(QPainter& painter);
    void setOverlayHeight(int height);
    // The keyboard's eraser: started over the middle of the shown image, moved or sized by
    // (dx, dy) points, and drawn or dropped.
    bool startKeyboardEraser();
    bool keyboardEraserSeen() const;
    void moveKeyboardEraser(double dx, double dy, bool size);
    void endKeyboardEraser(bool draw);
    // The rectangle as the mouse's drag would leave it, outlined while drawn.
    void followKeyboardEraser();
    // A screen reader hears the view's name (the shown image) again.
    void announceName();
    // "Loading..." and the failure text, in the pen's colour.
    void drawStatusText(QPainter& painter, const QString& text);
    // The shown bitmap as an image, stored row 0 (the picture's top) first, over pixelData:
    // valid while stackLock is held and pixelData unchanged. Null when nothing is shown.
    QImage shownImage() const;
    // The grey palette of the shown bitmap (inverted for MONOCHROME1); empty without one.
    QList<QRgb> shownPalette() const;
    // The part of the shown image drawn over drawRect, in pixels from the picture's top-left
    // corner; nothing when no part of it is shown. Callers hold stackLock.
    std::optional<QRectF> shownPart() const;
    // How the part over drawRect is painted straight into the frame's pixels (RGB32), rendered
    // from the image's samples at the frame's resolution: the job (none when no pixel of the
    // frame is covered), where in the frame it writes, and the device pixels it covers.
    // Nothing when this view keeps no samples of it. Callers hold stackLock; the job runs
    // without it.
    struct Resampled {
        std::optional<ResampleJob> job;
        std::size_t offset = 0;
        QRect written;
    };
    std::optional<Resampled> resampledPaint(const QImage& frame, const QRectF& part) const;
    // Runs the job outside the lock and paints the frame black around what it wrote.
    static void runResampled(QImage& frame, const Resampled& resampled);
    // A y-up rectangle of this view as Qt's y-down one.
    QRectF toWidget(const ViewRect& rect) const;
    QPointF eventPoint(const QMouseEvent& event) const;
    // The image layer of the frame from the bitmap, for a view that keeps no samples (a copy).
    // Callers hold stackLock.
    void paintBitmap(QImage& frame, const std::optional<QRectF>& part);
    // The erasers and the eraser being drawn, in widget points with their colours. Callers
    // hold stackLock: they are mapped through the image's geometry.
    struct Mark {
        QRectF rect;
        QColor colour;
    };
    std::vector<Mark> marks() const;
    // The eraser blacks out the image shown (all images of the series, or that one). Callers
    // hold stackLock.
    bool covers(const Eraser& eraser, const std::optional<ImageRef>& shown) const;
    void updateOverlays();
    // The file and frame of the image drawn: the one shown, or for a copy the one its
    // original showed.
    std::optional<ImageRef> drawnImageRef() const;

    void leftPress(QPointF point);
    void rightPress(QPointF point);
    void select();
    void leftDrag(QPointF point);
    void rightDrag(QPointF point);
    void stackDrag(double dy);
    void windowDrag(QPointF point);
    void recordEraser();
    void rightRelease();
    // One wheel or stack-drag movement: positive steps back once past the sensitivity.
    void accumulateStep(double delta, double sensitivity);
    // Moves the other cells of this cell's modality to the slice nearest to position.
    void syncCells(double position);
    // Shows the image at index in this cell and moves its slider; false when not built.
    // Callers hold stackLock.
    bool showAndFollow(std::size_t index);
    // Brings a stale bitmap of the shown image up to date off the main thread: a whole render
    // on the shown images' lane, which replaces the frame when done. One runs at a time; a
    // step or reset meanwhile asks for one more when it ends. Main thread; callers hold
    // stackLock.
    void renderShownLater();
    // Runs a whole render off the main thread and hands its bitmap to land on the main
    // thread, while view exists.
    using Landing = void (GraphicsView::*)(const BitmapJob&, std::vector<std::uint8_t>);
    static void renderAndLand(BitmapJob job, QPointer<GraphicsView> view, Landing land);
    void wholeRenderDone(const BitmapJob& job, std::vector<std::uint8_t> bitmap);
    // A copy's bitmap, rendered with the window its original had when copied.
    void takeCopiedBitmap(const BitmapJob& job, std::vector<std::uint8_t> bitmap);
    // Scroll sync seen from another cell: shows the image nearest to position when this cell
    // holds the same modality.
    void followCell(const std::optional<std::string>& stepped, double position);
    // Posts one step of a load to the main queue: its work on the cell runs only while this
    // view exists and still has the load's generation; the removal of the load's drag copy
    // (copyOf) runs whatever the cell has done since, as nothing else would take it away.
    void postStep(std::uint64_t generation, std::function<void(GraphicsView&)> step,
                  std::optional<LoadTicket> copyOf = std::nullopt) const;
    // The toolbar's choices when the viewer window exists.
    static ImageToolbarController* toolbar();

    int overlayHeight_ = 0;
    // The frame painted last, in device pixels; painted over in place by the next one.
    QImage lastFrame_;
    // The device size and ratio of the last paint, and a frame renderShownFrame rendered for
    // the geometry it had then. Guarded by stackLock.
    struct HandedFrame {
        QImage frame;
        ViewRect crop;
        ViewRect drawn;
        Window window;
        SampleBuffer samples;
    };
    QSize paintedSize_;
    qreal paintedRatio_ = 1;
    std::optional<HandedFrame> handedFrame_;
    // The handed frame shows what a paint of this geometry, window and image would render.
    bool handedFrameFits(const HandedFrame& handed, QSize deviceSize) const;
    // The fraction of a window drag that the integer offsets could not take yet; a drag
    // carries it from event to event, so that slow drags still change the window.
    double windowWidthCarry_ = 0;
    double windowCenterCarry_ = 0;
    // Taken on the main thread, copied by the load's steps to find this view again.
    QPointer<GraphicsView> self_;
    // A copy keeps no stacks, only which image its original showed: its single-image erasers
    // are outlined as the original's are.
    std::optional<ImageRef> copiedImage_;
    // The number of the load queued and not yet taken up by a worker (0: none), which the
    // worker and a superseding show race to clear; the ticket of that load, main thread only.
    std::atomic<std::uint64_t> queuedLoad_{0};
    std::optional<LoadTicket> queuedTicket_;
    std::uint64_t loadCount_ = 0;
    // Keeps the cell told of the files filed into the series it shows. Guarded by stackLock.
    std::shared_ptr<FilingSignal::Listener> filing_;
    // The images of the shown series that cannot be shown, over all its loads.
    std::atomic<std::int64_t> unshownImages_{0};
    // Of those, the ones memory ran short for: the overlay says so.
    std::atomic<std::int64_t> unshownForMemory_{0};
    // The files of the series' list that the last complete load had visited, and the
    // generation it ran under (0: the cell follows no series). Written by loads, read by
    // followFiling.
    std::atomic<std::size_t> filesCovered_{0};
    std::atomic<std::uint64_t> following_{0};
    // A whole render of the shown image runs; another is wanted once it ends. Main thread.
    bool wholeRender_ = false;
    bool wholeRenderAgain_ = false;
    std::optional<QRectF> keyEraser_;
    // Since when the keyboard eraser shows, and whether the user has moved or sized it: a
    // Return draws it only once it has been seen.
    QElapsedTimer keyEraserShown_;
    bool keyEraserMoved_ = false;
    // Lives as long as the view: a whole render for a view gone (a copy let go) stops.
    std::shared_ptr<const void> alive_ = std::make_shared<char>();
};
