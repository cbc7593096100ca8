#pragma once

#include "viewer/ImageToolbarController.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUndoStack>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

class GraphicsView;
class QKeyEvent;
class SelectedBox;
class Series;
class SliceInfoViewController;
class ThumbnailColumn;
class ZoomWindowViewController;

// The image viewer window: the column of the patient's series along the left edge, the
// toolbar along the top, and under it a grid of eight cells of which the chosen columns and
// rows lie inside the window. The window is built on the first showWindow and kept.
//
// Frames are worked out y-up from the window's bottom-left corner, as the cells' own points
// are, and turned into Qt's y-down frames once, where they are set.
class ImageViewerController : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t maxRows = 2;
    static constexpr std::int64_t maxColumns = 4;
    static constexpr int cellCount = 8;
    static constexpr double toolbarHeight = 79;

    // Series loads into the cells run on the scan queue under a shared hold of this gate; the
    // controller closes it, waiting for them, before the cells go.
    struct LoadGate {
        std::shared_mutex mutex;
        bool open = true;
    };

    ImageViewerController();
    ~ImageViewerController() override;

    // Builds the window on first use, then shows it.
    void showWindow();
    // Lays out column, toolbar, cells, their overlays and sliders and the selection box for
    // the window's size, columns and rows; nothing before the window is built.
    void layoutViewers();
    // Refills the column with the series of patient patientIndex whose thumbnails are ready.
    void loadPatientThumbnails();
    // The patient tree was emptied, or the window closed: no patient, every cell empty (its
    // load stopped, taking no eraser, its images let go), no cell selected and an empty
    // column. Opening the viewer fills it again.
    void emptyViewer();
    // Arrow keys step the selected cell while this window is the active one and an image
    // (a cell, or none of the controls) has the focus: true when the key was taken (even with
    // no cell selected). Elsewhere, or with Ctrl, they are the focused widget's.
    bool handleKeyDown(const QKeyEvent& event);
    // The grid is one Tab stop, the selected cell (the first when none inside the window is);
    // the cells outside the window take no focus. After each change of selection or grid.
    void updateCellTabStops();
    // Ctrl and an arrow: the focus (and so the selection) to the next cell that way inside the
    // window, round at the edges.
    void focusNeighbourCell(const GraphicsView& from, int key);

    // Takes back the newest eraser still on the stack; nothing while a run writes files, as
    // the run may already have read the list.
    void undoEraser();
    // The series' erasers changed: the views that outline them paint again, the cells that
    // show it, its copy in the column and its patient-list thumbnail. Main thread.
    void repaintSeries(const Series& series);

    // The column's width: 100, plus the scroller's room with legacy scrollers.
    double columnWidth() const;
    // Cell i's frame, y-up in the window.
    QRectF cellFrame(int index) const;
    // A y-up frame as Qt's y-down one in the window's content.
    QRect toQt(const QRectF& frame) const;

    // The grid cells in grid order; owned by the window's widgets.
    std::vector<QPointer<GraphicsView>> imageViewers;
    QPointer<SelectedBox> selectedImageBox;
    // Made with the controller, so that the cells find the choices before the window exists.
    std::unique_ptr<ImageToolbarController> toolbarController = std::make_unique<ImageToolbarController>();
    QUndoStack manager;
    std::unique_ptr<QWidget> imageWindow;
    // The container of column, toolbar and cells, filling the window; owned by it.
    QPointer<QWidget> graphicsView;
    std::unique_ptr<ThumbnailColumn> thumbnailColumn;
    double columns = 2.0;
    double rows = 1.0;
    std::int64_t patientIndex = -1;
    const std::shared_ptr<LoadGate> loadGate = std::make_shared<LoadGate>();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void makeCell(int index);
    bool imageHasFocus() const;
    bool insideGrid(const GraphicsView& cell) const;
    // A held close key's repeat on this window: it closes nothing, whatever its first press did.
    bool repeatsACloseKey(const QKeyEvent& override) const;

    // The widget that had the focus when the viewer opened; it takes it back at the close.
    QPointer<QWidget> returnFocus_;
    // The keys that close the window.
    QList<QKeySequence> closeKeys_;

    std::vector<std::unique_ptr<ZoomWindowViewController>> zoomControllers_;
    std::vector<std::unique_ptr<SliceInfoViewController>> sliceControllers_;
};
