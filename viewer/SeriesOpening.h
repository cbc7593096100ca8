#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <utility>

class GraphicsView;
class QKeyEvent;

// Brings a series into the viewer's grid: opening the viewer for a thumbnail's patient,
// showing a thumbnail's series in a cell with a copy that grows into it, and the drag of a
// column thumbnail onto a cell. Points and frames are y-up in the viewer's container.
class SeriesOpening {
public:
    SeriesOpening() = delete;

    // The square a copy grows into: the largest square centred in the cell, and the number of
    // growth steps.
    struct FlyIn {
        double minX = 0;
        double maxX = 0;
        double minY = 0;
        double maxY = 0;
        std::int64_t steps = 0;
    };
    static FlyIn flyInFor(const QRectF& cell);
    // Step i of the growth from point: its frame (origin and side), pushed inside the square.
    static QRectF flyInStep(const FlyIn& flyIn, QPointF point, std::int64_t i);
    // Where the spinner's 32-point box sits in the copy.
    static QPointF spinnerOrigin(const FlyIn& flyIn);

    static constexpr int pollLimit = 20;
    static constexpr int pollMilliseconds = 100;

    // Makes the viewer on first use, points it at the thumbnail's patient, shows it, empties
    // its cells, fills its column and puts a drag copy of the thumbnail into it. Answers the
    // first cell and its centre; nothing for a thumbnail without a patient.
    static std::optional<std::pair<GraphicsView*, QPointF>> openViewer(GraphicsView& thumbnail);
    // Shows the source's series in the cell. A load of the cell still waiting for a worker is
    // superseded at once; a running one is asked to stop and polled for from the event loop
    // (never waited for). A later show of the cell supersedes this one.
    static void showSeries(GraphicsView& source, GraphicsView& cell, QPointF point);
    // A double click on a ready patient-list thumbnail. The first cell takes the focus, so
    // that the arrow keys step its images at once.
    static void openAndShow(GraphicsView& thumbnail);
    // The keys that open a series as a double click does: Return, keypad Enter, the Menu key
    // and Shift+F10.
    static bool opensViewer(const QKeyEvent& event);
    // A column thumbnail's keyboard drop: its series into the selected cell, else the first.
    static void showInSelectedCell(GraphicsView& thumbnail);

    // A column thumbnail's drag: the copy made at the press, following the pointer, and at
    // the release shown in the last cell strictly containing the point, else removed. The
    // point is the event's, in the thumbnail's own (y-down) coordinates.
    static void startDrag(GraphicsView& thumbnail, QPointF point);
    static void followDrag(GraphicsView& thumbnail, QPointF point);
    static void drop(GraphicsView& thumbnail, QPointF point);

    // Empties a cell: its load superseded or asked to stop, its steps made stale, nothing
    // drawn.
    static void resetCell(GraphicsView& cell);

private:
    static void stopLoad(GraphicsView& cell);
    static void removeDragCopy(GraphicsView& source);
    static void startShow(GraphicsView& source, GraphicsView& cell, const FlyIn& flyIn);
};
