#pragma once

#include <QRect>

#include <functional>
#include <memory>

class GraphicsView;
class QWidget;
class Series;
class SeriesSelect;

// One series' cell on the thumbnail strip: its thumbnail view with a two-line caption and the
// series' check box. Geometry follows the strip's slots, 101 points apart.
class ThumbnailCell {
public:
    ThumbnailCell() = delete;

    static constexpr int slotWidth = 101;
    static constexpr int cellWidth = 100;
    static constexpr int cellHeight = 125;
    static constexpr int imageHeight = 100;

    // A series' thumbnail view, shared by the series and the worker that loads it. The view is
    // a widget: when the last holder lets go off the main thread, it is deleted on the main
    // thread.
    static std::shared_ptr<GraphicsView> makeView(const QRect& frame);
    // The series' thumbnail view, or null; the caller holds the tree's lock.
    static std::shared_ptr<GraphicsView> viewOf(const Series& series);

    // x of slot n.
    static int slotX(std::int64_t slot);

    // Captions and boxes the view on slot n of the document; the box's changes by the user (a
    // click, Space, an assistive tool's toggle) go to onToggle.
    // Replaces the caption and box of an earlier showing.
    static void place(const std::shared_ptr<Series>& series, GraphicsView& view, QWidget& document, std::int64_t slot,
                      const std::function<void(SeriesSelect*)>& onToggle);

    // The modality, a line feed and the first file's Series Description.
    static QString caption(const Series& series);
    // The caption on one line, as a screen reader names the series' box.
    static QString spokenCaption(const QString& caption);
};
