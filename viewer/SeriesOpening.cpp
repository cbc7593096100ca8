#include "viewer/SeriesOpening.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/SelectedBox.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ViewerWindows.h"
#include "viewer/ZoomWindowViewController.h"

#include "app/Data.h"
#include "platform/MemoryTrim.h"

#include <QKeyEvent>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr double copySide = 100.0;
constexpr double pointerInset = 25.0;
constexpr int spinnerSide = 32;

ImageViewerController* viewer() {
    return sharedData().imageViewerController;
}

QWidget* container() {
    ImageViewerController* window = viewer();
    return window ? window->graphicsView.data() : nullptr;
}

// A y-down frame of the container as a y-up one, and back.
QRectF yUp(const QRectF& frame, double height) {
    return {frame.x(), height - frame.y() - frame.height(), frame.width(), frame.height()};
}

QPointF yUp(QPointF point, double height) {
    return {point.x(), height - point.y()};
}

}  // namespace

SeriesOpening::FlyIn SeriesOpening::flyInFor(const QRectF& cell) {
    FlyIn flyIn{cell.left(), cell.right(), cell.top(), cell.bottom(), 0};
    const double dw = cell.width() - copySide;
    const double dh = cell.height() - copySide;
    double base = 0;
    if (dw >= dh) {
        const double margin = (dw - dh) * 0.5;
        flyIn.minX += margin;
        flyIn.maxX -= margin;
        base = dh;
    } else {
        const double margin = (dh - dw) * 0.5;
        flyIn.minY += margin;
        flyIn.maxY -= margin;
        base = dw;
    }
    flyIn.steps = static_cast<std::int64_t>(base) / 2;
    return flyIn;
}

QRectF SeriesOpening::flyInStep(const FlyIn& flyIn, QPointF point, std::int64_t i) {
    const double size = copySide + 2.0 * static_cast<double>(i);
    const auto keepInside = [size](double start, double low, double high) {
        double at = std::max(start, low);
        if (at + size > high) {
            at -= (at + size) - high;
        }
        return at;
    };
    const double x = keepInside(point.x() - pointerInset - static_cast<double>(i), flyIn.minX, flyIn.maxX);
    const double y = keepInside(point.y() - pointerInset - static_cast<double>(i), flyIn.minY, flyIn.maxY);
    return {x, y, size, size};
}

QPointF SeriesOpening::spinnerOrigin(const FlyIn& flyIn) {
    return {((flyIn.maxX - flyIn.minX) - spinnerSide) * 0.5, ((flyIn.maxY - flyIn.minY) - spinnerSide) * 0.5};
}

void SeriesOpening::removeDragCopy(GraphicsView& source) {
    if (source.draggingThumb) {
        // Owned by the container as its Qt parent until taken off here.
        const std::unique_ptr<GraphicsView> gone(source.draggingThumb.data());
        source.draggingThumb = nullptr;
    }
}

void SeriesOpening::stopLoad(GraphicsView& cell) {
    // A load still waiting for a worker never starts; a running one stops at its next check.
    if (!cell.supersedeQueuedLoad() && cell.loading) {
        cell.cancel = true;
    }
}

void SeriesOpening::resetCell(GraphicsView& cell) {
    stopLoad(cell);
    // Steps still queued by the old load find a newer generation and do nothing, and a show
    // still waiting gives way (its copy goes with it).
    ++cell.loadGeneration;
    ++cell.showGeneration;
    cell.imageToDraw = std::nullopt;
    cell.patientIndex.reset();
    {
        const std::lock_guard lock(cell.stackLock);
        cell.firstSeq = 0;
        cell.lastSeq = 0;
        cell.currentSeq = 0;
        cell.currentIndex = 0;
    }
    cell.viewMode = GraphicsView::viewModes::none;
    // The previous patient's images and last frame go too: an emptied cell draws nothing and
    // keeps nothing.
    cell.releaseSeries();
    // Handed back to the system, once for all the cells a viewer empties.
    if (sharedData().scanQueue) {
        MemoryTrim::soon(*sharedData().scanQueue);
    }
    if (cell.sliceInfoController) {
        cell.sliceInfoController->updateSliceInfo(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    if (cell.zoomWindowController) {
        cell.zoomWindowController->updateZoomInfo(std::nullopt, std::nullopt, std::nullopt);
    }
    cell.update();
}

std::optional<std::pair<GraphicsView*, QPointF>> SeriesOpening::openViewer(GraphicsView& thumbnail) {
    if (!thumbnail.patientIndex) {
        return std::nullopt;
    }
    ImageViewerController* window = ViewerWindows::imageViewer();
    if (!window) {
        return std::nullopt;
    }
    window->patientIndex = *thumbnail.patientIndex;
    window->showWindow();
    if (window->imageViewers.empty() || !window->imageViewers.front()) {
        return std::nullopt;
    }
    for (const auto& cell : window->imageViewers) {
        if (cell) {
            resetCell(*cell);
        }
    }
    const QPointF point = window->cellFrame(0).center();
    window->loadPatientThumbnails();
    removeDragCopy(thumbnail);
    if (QWidget* box = container()) {
        auto copy = thumbnail.copyView();
        copy->viewMode = GraphicsView::viewModes::dragthumb;
        copy->setParent(box);
        copy->setGeometry(0, 0, 0, 0);
        copy->show();
        copy->raise();
        thumbnail.draggingThumb = copy.release();  // owned by the container as its Qt parent
    }
    return std::make_pair(window->imageViewers.front().data(), point);
}

void SeriesOpening::openAndShow(GraphicsView& thumbnail) {
    if (const auto opened = openViewer(thumbnail)) {
        showSeries(thumbnail, *opened->first, opened->second);
        opened->first->setFocus(Qt::OtherFocusReason);
    }
}

bool SeriesOpening::opensViewer(const QKeyEvent& event) {
    const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Menu:
            return modifiers == Qt::NoModifier;
        case Qt::Key_F10:
            return modifiers == Qt::ShiftModifier;
        default:
            return false;
    }
}

void SeriesOpening::showInSelectedCell(GraphicsView& thumbnail) {
    ImageViewerController* window = viewer();
    QWidget* box = container();
    if (!window || !box || window->imageViewers.empty()) {
        return;
    }
    GraphicsView* cell = window->selectedImageBox && window->selectedImageBox->gv ? window->selectedImageBox->gv.data()
                                                                                  : window->imageViewers.front().data();
    if (!cell) {
        return;
    }
    // The copy rises from the thumbnail, as it would from a pointer resting on its middle.
    const QPointF middle(thumbnail.width() / 2.0, thumbnail.height() / 2.0);
    startDrag(thumbnail, middle);
    showSeries(thumbnail, *cell, yUp(QPointF(thumbnail.mapTo(box, middle)), box->height()));
    cell->setFocus(Qt::OtherFocusReason);
}

void SeriesOpening::showSeries(GraphicsView& source, GraphicsView& cell, QPointF point) {
    stopLoad(cell);
    QWidget* box = container();
    const double height = box ? box->height() : 0;
    const FlyIn flyIn = flyInFor(yUp(QRectF(cell.geometry()), height));

    // The copy grows from the main thread, one step per turn of the event loop; the timer
    // goes with the copy.
    if (source.draggingThumb && flyIn.steps > 0) {
        QPointer<GraphicsView> copy = source.draggingThumb;
        auto* timer = new QTimer(copy);  // owned by the copy as its Qt parent
        timer->setInterval(0);
        auto step = std::make_shared<std::int64_t>(0);
        QObject::connect(timer, &QTimer::timeout, copy, [copy, timer, step, flyIn, point] {
            QWidget* parent = copy ? copy->parentWidget() : nullptr;
            if (!parent || *step >= flyIn.steps) {
                timer->stop();
                return;
            }
            const QRectF frame = flyInStep(flyIn, point, (*step)++);
            copy->setGeometry(yUp(frame, parent->height()).toRect());
            copy->update();
        });
        timer->start();
    }

    const std::uint64_t generation = ++cell.showGeneration;
    if (!cell.loading) {
        startShow(source, cell, flyIn);
        return;
    }
    // The old load is running and stops at its next check; it is looked for again every
    // 100 ms, 20 times, without holding up the event loop.
    QPointer<GraphicsView> target(&cell);
    QPointer<GraphicsView> from(&source);
    // This show's copy: it goes when the show gives way or gives up, whatever the source
    // shows by then.
    const GraphicsView::LoadTicket mine{0, 0, from, source.draggingThumb};
    auto* poll = new QTimer(&cell);  // owned by the cell as its Qt parent
    poll->setInterval(pollMilliseconds);
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &cell, [target, from, mine, poll, polls, generation, flyIn] {
        if (!target || target->showGeneration != generation) {
            // A newer show of the cell, or a reopening, took over.
            poll->deleteLater();
            GraphicsView::removeDragCopy(mine);
            return;
        }
        ++*polls;
        if (!target->loading) {
            poll->deleteLater();
            if (from) {
                startShow(*from, *target, flyIn);
            } else {
                // The source went while this show waited (its column refilled, the tree emptied).
                GraphicsView::removeDragCopy(mine);
            }
            return;
        }
        if (*polls >= pollLimit) {
            poll->deleteLater();
            GraphicsView::removeDragCopy(mine);
        }
    });
    poll->start();
}

void SeriesOpening::startShow(GraphicsView& source, GraphicsView& cell, const FlyIn& flyIn) {
    ++cell.loadGeneration;
    cell.imageToDraw = std::nullopt;
    cell.viewMode = GraphicsView::viewModes::full;
    cell.zoomLevel = 100.0;
    cell.moveX = 0;
    cell.moveY = 0;
    if (QWidget* box = container()) {
        box->update();
    }

    if (source.draggingThumb) {
        auto* spinnerBox = new QWidget(source.draggingThumb);  // owned by the copy as its Qt parent
        auto* spinner = new QProgressBar(spinnerBox);          // owned by its box
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setGeometry(0, 0, spinnerSide, spinnerSide);
        const QPointF at = spinnerOrigin(flyIn);
        spinnerBox->setGeometry(static_cast<int>(at.x()), static_cast<int>(at.y()), spinnerSide, spinnerSide);
        spinnerBox->show();
        source.activityView = spinnerBox;
    }

    ImageViewerController* window = viewer();
    if (window && window->selectedImageBox) {
        SelectedBox& selection = *window->selectedImageBox;
        selection.setParent(&cell);
        selection.gv = &cell;
        selection.show();
        selection.raise();
        window->updateCellTabStops();
    }

    std::shared_ptr<Series> series = source.series;
    if (!series || !window) {
        return;
    }
    // From here the cell counts as loading: a second show, or a reopening, asks this load to
    // stop and waits for it, even before a worker has taken it up.
    cell.runOnScanQueue(series, cell.queueLoad(&source), *window);
}

void SeriesOpening::startDrag(GraphicsView& thumbnail, QPointF point) {
    QWidget* box = container();
    if (!box) {
        return;
    }
    removeDragCopy(thumbnail);
    const QPointF at = thumbnail.mapTo(box, point);
    auto copy = thumbnail.copyView();
    copy->viewMode = GraphicsView::viewModes::dragthumb;
    copy->setParent(box);
    copy->setGeometry(QRectF(at.x() - pointerInset, at.y() - (copySide - pointerInset), copySide, copySide).toRect());
    copy->setAttribute(Qt::WA_TransparentForMouseEvents);
    copy->show();
    copy->raise();
    thumbnail.draggingThumb = copy.release();  // owned by the container as its Qt parent
}

void SeriesOpening::followDrag(GraphicsView& thumbnail, QPointF point) {
    QWidget* box = container();
    if (!box || !thumbnail.draggingThumb) {
        return;
    }
    const QPointF at = thumbnail.mapTo(box, point);
    thumbnail.draggingThumb->move(QPointF(at.x() - pointerInset, at.y() - (copySide - pointerInset)).toPoint());
}

void SeriesOpening::drop(GraphicsView& thumbnail, QPointF point) {
    QWidget* box = container();
    ImageViewerController* window = viewer();
    if (!box || !window) {
        removeDragCopy(thumbnail);
        return;
    }
    const QPointF at = thumbnail.mapTo(box, point);
    GraphicsView* target = nullptr;
    for (const auto& cell : window->imageViewers) {
        // Strictly inside: a drop on a cell's edge shows nothing.
        const QRectF frame(cell ? QRectF(cell->geometry()) : QRectF());
        if (cell && frame.left() < at.x() && at.x() < frame.left() + frame.width() && frame.top() < at.y() &&
            at.y() < frame.top() + frame.height()) {
            target = cell;
        }
    }
    if (!target) {
        removeDragCopy(thumbnail);
        return;
    }
    showSeries(thumbnail, *target, yUp(at, box->height()));
}
