/*
 * Draws the selected patient's series as a row of thumbnail cells. showThumbnails stops the
 * current run, makes, clears or removes the strip, and queues a new Run; drawThumbnails then walks
 * the series on the worker, placing a cell and loading its view, one series after another. The two
 * sides share the Run's flags, and Data, where the strip's widgets are published for the worker's
 * main-queue blocks. Stopping is cooperative: the flag is read between series, so a load under way
 * is finished first.
 */
#include "app/patients/ThumbnailStrip.h"

#include "app/patients/SeriesSelect.h"
#include "app/patients/ThumbDocument.h"
#include "app/patients/ThumbnailCell.h"
#include "app/patients/ThumbnailSource.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "platform/MainQueue.h"
#include "viewer/GraphicsView.h"
#include "viewer/ThumbnailColumn.h"

#include <QBoxLayout>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include <mutex>
#include <optional>

namespace {

constexpr int clipHeight = 125;

struct CellWork {
    std::shared_ptr<Series> series;
    std::shared_ptr<GraphicsView> view;
    std::shared_ptr<ImgFile> file;
    // A copy of the file record, so that loading reads no field that the main thread may
    // empty meanwhile.
    ImgFile snapshot;
};

// The series' first file that holds an image, with its view; absent when it has none.
std::optional<CellWork> workFor(const std::shared_ptr<Series>& series) {
    // Held until the CellWork is built, so the record's copy is complete before another holder of
    // the lock can change it.
    const std::lock_guard lock(sharedData().patientMutex);
    for (const auto& file : series->FileList) {
        if (file->noImage == false) {
            return CellWork{series, ThumbnailCell::viewOf(*series), file, *file};
        }
    }
    return std::nullopt;
}

// The value of imageToDraw decides between three paths: true draws the image the view already has,
// false leaves the view alone, and a value equal to neither goes on to read the file.
void loadIntoView(CellWork& work) {
    GraphicsView& view = *work.view;
    const auto ready = view.imageToDraw.load();
    if (ready == true) {
        // Only what it shows, and outside its lock: its paint never waits for this.
        view.renderShownFrame();
        return;
    }
    if (ready == false) {
        return;
    }
    const auto request = ThumbnailSource::requestFor(work.snapshot);
    if (!request) {
        return;
    }
    auto source = ThumbnailSource::load(*request);
    if (!source) {
        return;
    }
    if (source->lengthFromText) {
        // The private copy is corrected for loadThumbnail below; the shared record needs the lock,
        // and keeps the length so that a later load need not parse the text.
        work.snapshot.pixelSize = source->length;
        const std::lock_guard lock(sharedData().patientMutex);
        work.file->pixelSize = source->length;
    }
    view.loadThumbnail(work.snapshot, source->data, source->offset, source->length, work.series, source->frame);
}

// A null cell is passed over: the run's QPointer clears itself if the cell is deleted before the
// run ends.
void placeSpinnerCell(QWidget* cell, std::int64_t slot) {
    if (cell) {
        cell->setGeometry(ThumbnailCell::slotX(slot), clipHeight - ThumbnailCell::imageHeight, ThumbnailCell::cellWidth,
                          ThumbnailCell::imageHeight);
    }
}

void removeAllCells() {
    if (auto* document = qobject_cast<ThumbDocument*>(sharedData().thumbDocument)) {
        document->removeAllCells();
    }
}

}  // namespace

struct ThumbnailStrip::Run {
    std::int64_t row = -1;
    std::function<void(SeriesSelect*)> onSeriesToggle;
    // Shared with the strip, so that a run can still write it after the strip is gone.
    std::shared_ptr<std::atomic<bool>> running;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};
    // Main thread only. Made when the run starts and deleted when it ends.
    QPointer<QWidget> spinnerCell;
};

ThumbnailStrip::ThumbnailStrip(QTableWidget& table, QWidget& tableFrame,
                               std::function<void(SeriesSelect*)> onSeriesToggle)
    : table_(table),
      tableFrame_(tableFrame),
      onSeriesToggle_(std::move(onSeriesToggle)),
      running_(std::make_shared<std::atomic<bool>>(false)) {}

ThumbnailStrip::~ThumbnailStrip() {
    stopDrawing();
    // Must come while keptDocument_ and scrollView_ still hold their widgets, since forgetStrip
    // compares Data's pointers with them.
    forgetStrip();
}

int ThumbnailStrip::stripHeight(bool overlayScrollers) {
    return clipHeight + (overlayScrollers ? 0 : static_cast<int>(thumbnailScrollerAllowance));
}

bool ThumbnailStrip::overlayScrollers(const QWidget& widget) {
    return ThumbnailColumn::overlayScrollers(widget);
}

int ThumbnailStrip::selectedRow(const QTableWidget& table) {
    const auto* selection = table.selectionModel();
    if (!selection) {
        return -1;
    }
    const auto rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.back().row();
}

// stoppedRun_ stays set after its run is over; it is the ended flag that turns the answer to
// false.
bool ThumbnailStrip::cancelThumbDraw() const {
    return stoppedRun_ && !stoppedRun_->ended.load();
}

// Sets a flag and returns without waiting. A run still in the queue is not taken out: it starts,
// finds the flag before its first series, clears the cells and ends.
void ThumbnailStrip::stopDrawing() {
    if (currentRun_ && !currentRun_->ended) {
        currentRun_->cancelled = true;
        stoppedRun_ = currentRun_;
    }
}

void ThumbnailStrip::showThumbnails() {
    const int row = selectedRow(table_);
    stopDrawing();
    if (row < 0) {
        if (patientSelected_) {
            removeStrip();
        }
        return;
    }
    if (patientSelected_) {
        removeAllCells();
    } else {
        createStrip();
    }
    sharedData().selectedPatientIndex = row;

    auto run = std::make_shared<Run>();
    run->row = row;
    run->onSeriesToggle = onSeriesToggle_;
    run->running = running_;
    currentRun_ = run;
    // The block captures the run and not this, so it stays valid if the strip is destroyed first.
    sharedData().thumbQueue->async([run] { drawThumbnails(run); });
}

void ThumbnailStrip::createStrip() {
    auto* layout = qobject_cast<QBoxLayout*>(tableFrame_.layout());
    if (!layout) {
        return;
    }
    const bool overlay = overlayScrollers(table_);
    height_ = stripHeight(overlay);
    // Frees the document kept from the last strip; the assignment to data.thumbDocument below
    // replaces the pointer to it.
    keptDocument_.reset();

    auto* scroll = new QScrollArea(&tableFrame_);  // owned by the table's frame as its Qt parent
    scroll->setFrameShape(QFrame::NoFrame);
    // Its thumbnails and boxes take the focus, and scroll it along; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFixedHeight(height_);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(overlay ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(false);
    auto* document = new ThumbDocument;  // owned by the scroll area once set
    document->resize(1, clipHeight);
    scroll->setWidget(document);
    layout->addWidget(scroll);
    scroll->show();
    scrollView_ = scroll;
    patientSelected_ = true;

    Data& data = sharedData();
    data.thumbScrollView = scroll;
    data.thumbClipView = scroll->viewport();
    data.thumbScroller = scroll->horizontalScrollBar();
    data.thumbDocument = document;
    data.thumbsDisplayed = true;
}

void ThumbnailStrip::removeStrip() {
    Data& data = sharedData();
    if (scrollView_) {
        // takeWidget hands the document over before the scroll area is deleted at the end of this
        // block; otherwise the area would delete it too. Data goes on naming the kept document, so
        // a run that is still stopping finds a live one to clear.
        keptDocument_.reset(qobject_cast<ThumbDocument*>(scrollView_->takeWidget()));
        const std::unique_ptr<QScrollArea> scroll(scrollView_.data());
    }
    patientSelected_ = false;
    data.thumbScrollView = nullptr;
    data.thumbClipView = nullptr;
    data.thumbScroller = nullptr;
    data.thumbDocument = keptDocument_.get();
    data.thumbsDisplayed = false;
    data.selectedPatientIndex.reset();
}

// Clears Data's pointers only where they name this strip's own widgets, so those of another strip
// survive. The document is tested apart because it may be the kept one, with no scroll area left.
void ThumbnailStrip::forgetStrip() {
    Data& data = sharedData();
    if (data.thumbScrollView && data.thumbScrollView == scrollView_.data()) {
        data.thumbScrollView = nullptr;
        data.thumbClipView = nullptr;
        data.thumbScroller = nullptr;
        data.thumbsDisplayed = false;
        data.selectedPatientIndex.reset();
    }
    const bool ownDocument = keptDocument_ && data.thumbDocument == keptDocument_.get();
    if (ownDocument || (scrollView_ && data.thumbDocument == scrollView_->widget())) {
        data.thumbDocument = nullptr;
    }
}

void ThumbnailStrip::resizeThumbview(bool overlayScrollers) {
    if (!sharedData().thumbsDisplayed || !scrollView_) {
        return;
    }
    height_ = stripHeight(overlayScrollers);
    scrollView_->setFixedHeight(height_);
    scrollView_->setHorizontalScrollBarPolicy(overlayScrollers ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
}

void ThumbnailStrip::drawThumbnails(const std::shared_ptr<Run>& run) {
    *run->running = true;
    std::int64_t counter = 0;
    mainQueue().sync([&] {
        auto* cell = new QWidget;                // owned by the run: deleted when it ends
        auto* spinner = new QProgressBar(cell);  // owned by its cell
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(80, 12);
        spinner->move(10, 44);
        run->spinnerCell = cell;
        // Slot 1, which leaves slot 0 free for the first thumbnail.
        placeSpinnerCell(cell, counter + 1);
        if (auto* document = sharedData().thumbDocument) {
            cell->setParent(document);
            cell->show();
        }
    });

    const PatientTree& tree = sharedData().patientTree;
    const auto patient = tree.patientAt(run->row);
    // index counts the patient's series and counter the cells placed, so a series without an image
    // leaves no gap: if the second of three has none, the third is placed with counter 1.
    for (std::int64_t index = 0; patient && !run->cancelled; ++index) {
        const auto series = tree.seriesAt(*patient, index);
        if (!series) {
            break;
        }
        auto work = workFor(series);
        if (!work || !work->view) {
            continue;
        }
        mainQueue().sync([&] {
            if (auto* document = sharedData().thumbDocument) {
                ThumbnailCell::place(series, *work->view, *document, counter, run->onSeriesToggle);
            }
        });
        loadIntoView(*work);
        mainQueue().sync([&] {
            // counter has not moved on yet: the next thumbnail goes to counter + 1, and the
            // spinner waits one slot to its right.
            placeSpinnerCell(run->spinnerCell, counter + 2);
            work->view->update();
        });
        ++counter;
    }

    mainQueue().sync([&] {
        // Deletes the spinner when the block ends, on the main thread as widgets require; if it is
        // already gone, the pointer is null and nothing happens.
        const std::unique_ptr<QWidget> cell(run->spinnerCell.data());
        if (auto* document = sharedData().thumbDocument) {
            document->resize(ThumbnailCell::slotX(counter), clipHeight);
        }
    });
    *run->running = false;
    if (run->cancelled) {
        // A stopped run leaves nothing of its patient behind.
        mainQueue().sync(removeAllCells);
    }
    // Set last, so that cancelThumbDraw stays true until the stopped run's cells have been
    // cleared.
    run->ended = true;
}
