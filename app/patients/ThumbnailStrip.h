#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QScrollArea;
class QTableWidget;
class QWidget;
class SeriesSelect;
class ThumbDocument;

// The strip under the patient table that shows the selected patient's series, one cell per
// series, loaded one by one by a worker on Data.thumbQueue.
//
// Each worker run has its own stop flag: a new selection (or emptying the tree) stops the run
// that was running or waiting, and never one that starts later. The worker holds the records
// and views it works on by shared ownership and reaches widgets only through the main queue,
// so the main thread never waits for it.
class ThumbnailStrip {
public:
    // The strip goes into the layout of tableFrame, under the table.
    ThumbnailStrip(QTableWidget& table, QWidget& tableFrame, std::function<void(SeriesSelect*)> onSeriesToggle);
    ~ThumbnailStrip();

    ThumbnailStrip(const ThumbnailStrip&) = delete;
    ThumbnailStrip& operator=(const ThumbnailStrip&) = delete;

    // Brings the strip in line with the table's selection: removed without a selected row,
    // otherwise cleared and drawn again for the selected row.
    void showThumbnails();
    // The system's scroller style changed while the strip is shown.
    void resizeThumbview(bool overlayScrollers);
    // Asks the running or waiting run to stop; it clears the strip when it ends.
    void stopDrawing();

    // The strip exists and the table has given it room.
    bool patientSelected() const { return patientSelected_; }
    bool thumbDrawRunning() const { return running_->load(); }
    // A run was asked to stop and has not ended yet.
    bool cancelThumbDraw() const;

    // 125 points, plus the scroller's room with legacy scrollers.
    static int stripHeight(bool overlayScrollers);
    static bool overlayScrollers(const QWidget& widget);
    // The table's selected row (the last one selected), or -1.
    static int selectedRow(const QTableWidget& table);

private:
    struct Run;

    static void drawThumbnails(const std::shared_ptr<Run>& run);
    void createStrip();
    void removeStrip();
    void forgetStrip();

    QTableWidget& table_;
    QWidget& tableFrame_;
    std::function<void(SeriesSelect*)> onSeriesToggle_;
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<Run> currentRun_;
    // The last run asked to stop, until it has ended.
    std::shared_ptr<Run> stoppedRun_;
    QPointer<QScrollArea> scrollView_;
    // The document of a removed strip stays, with its cells, until the next strip is made.
    std::unique_ptr<ThumbDocument> keptDocument_;
    bool patientSelected_ = false;
    int height_ = 0;
};
