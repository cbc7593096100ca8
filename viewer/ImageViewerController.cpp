#include "viewer/ImageViewerController.h"

#include "viewer/GraphicsSlider.h"
#include "viewer/GraphicsView.h"
#include "viewer/GraphicsViewAccessible.h"
#include "viewer/KeyRepeat.h"
#include "viewer/SelectedBox.h"
#include "viewer/SeriesOpening.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ThumbnailColumn.h"
#include "viewer/ZoomWindowViewController.h"

#include "app/Data.h"
#include "dicom/Series.h"

#include "ui_SliceInfoView.h"
#include "ui_ZoomWindowView.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <cmath>
#include <mutex>

namespace {

constexpr int sliderHeight = 16;

void repaintIfShowing(GraphicsView* view, const Series& series) {
    if (!view) {
        return;
    }
    bool shows = false;
    {
        const std::lock_guard lock(view->stackLock);
        shows = view->series.get() == &series;
    }
    if (shows) {
        view->update();
    }
}

}  // namespace

ImageViewerController::ImageViewerController() {
    toolbarController->imageViewer = this;
}

ImageViewerController::~ImageViewerController() {
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    // Loads stop at their next check; those still queued find the gate closed.
    for (const auto& cell : imageViewers) {
        if (cell) {
            cell->cancel = true;
        }
    }
    {
        const std::unique_lock lock(loadGate->mutex);
        loadGate->open = false;
    }
    // No load runs now and none queued will start: the cells are nobody's to wait for.
    for (const auto& cell : imageViewers) {
        if (cell) {
            cell->loading = false;
            cell->cancel = false;
        }
    }
    // The toolbar may lie in the window: it goes first, then the window with the cells.
    toolbarController.reset();
    thumbnailColumn.reset();
    imageWindow.reset();
}

void ImageViewerController::undoEraser() {
    if (sharedData().runInProgress) {
        return;
    }
    manager.undo();
}

void ImageViewerController::repaintSeries(const Series& series) {
    for (const auto& cell : imageViewers) {
        repaintIfShowing(cell, series);
    }
    if (thumbnailColumn) {
        for (const auto& thumbnail : thumbnailColumn->thumbnails) {
            repaintIfShowing(thumbnail, series);
        }
    }
    std::shared_ptr<GraphicsView> listThumbnail;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        listThumbnail = std::dynamic_pointer_cast<GraphicsView>(series.thumbView);
    }
    if (listThumbnail) {
        listThumbnail->update();
    }
}

double ImageViewerController::columnWidth() const {
    const bool overlay = imageWindow && ThumbnailColumn::overlayScrollers(*imageWindow);
    return 100.0 + (overlay ? 0.0 : thumbnailScrollerAllowance);
}

QRectF ImageViewerController::cellFrame(int index) const {
    const double left = columnWidth();
    const double width = graphicsView ? graphicsView->width() : 0;
    const double height = graphicsView ? graphicsView->height() : 0;
    const double cellW = (width - left) / columns;
    const double cellH = (height - toolbarHeight) / rows;
    const int column = index % 4;
    const int row = index / 4;
    return {left + cellW * column, cellH * (rows - 1 - row), cellW, cellH};
}

QRect ImageViewerController::toQt(const QRectF& frame) const {
    const double height = graphicsView ? graphicsView->height() : 0;
    return QRectF(frame.x(), height - frame.y() - frame.height(), frame.width(), frame.height()).toRect();
}

void ImageViewerController::showWindow() {
    if (!imageWindow) {
        windowDidLoad();
    }
    if (!imageWindow->isVisible()) {
        returnFocus_ = QApplication::focusWidget();
    }
    imageWindow->show();
    imageWindow->raise();
    imageWindow->activateWindow();
}

void ImageViewerController::windowDidLoad() {
    GraphicsViewAccessible::install();
    imageWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
    imageWindow->setObjectName(QStringLiteral("ImageViewer"));
    imageWindow->resize(1000, 700);
    imageWindow->setMinimumSize(300, 200);
    imageWindow->installEventFilter(this);
    graphicsView = new QWidget(imageWindow.get());  // owned by the window as its Qt parent
    graphicsView->setGeometry(imageWindow->rect());
    graphicsView->setAutoFillBackground(true);
    QPalette dark = graphicsView->palette();
    dark.setColor(QPalette::Window, Qt::black);
    graphicsView->setPalette(dark);

    thumbnailColumn = std::make_unique<ThumbnailColumn>(*graphicsView);
    toolbarController->setParent(graphicsView);
    toolbarController->columnsValue->setText(ImageToolbarController::countText(columns));
    toolbarController->rowsValue->setText(ImageToolbarController::countText(rows));
    toolbarController->show();
    selectedImageBox = new SelectedBox(graphicsView);  // owned by the cell that holds it, else the container
    selectedImageBox->hide();
    for (int i = 0; i < cellCount; ++i) {
        makeCell(i);
    }

    auto* undo = new QAction(imageWindow.get());  // owned by the window as its Qt parent
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    connect(undo, &QAction::triggered, this, &ImageViewerController::undoEraser);
    imageWindow->addAction(undo);
    auto* close = new QAction(imageWindow.get());  // owned by the window as its Qt parent
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        if (!closeKeys.contains(key)) {
            closeKeys.append(key);
        }
    }
    close->setShortcuts(closeKeys);
    closeKeys_ = closeKeys;
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, imageWindow.get(), &QWidget::close);
    imageWindow->addAction(close);
    // Arrow keys reach the viewer before any of its widgets, as long as it is active.
    qApp->installEventFilter(this);
    layoutViewers();
}

void ImageViewerController::makeCell(int index) {
    auto* cell = new GraphicsView(graphicsView);  // owned by the container as its Qt parent
    cell->column = index % 4;
    cell->row = static_cast<double>(index / 4);
    cell->parentWindow = this;
    cell->viewMode = GraphicsView::viewModes::none;
    imageViewers.emplace_back(cell);

    auto zoom = std::make_unique<ZoomWindowViewController>();
    auto* zoomView = new QWidget(cell);  // owned by the cell as its Qt parent
    Ui::ZoomWindowView zoomForm;
    zoomForm.setupUi(zoomView);
    zoomView->setAttribute(Qt::WA_TransparentForMouseEvents);
    zoom->zoomPercentText = zoomForm.zoomPercentText;
    cell->zoomWindowController = zoom.get();
    zoomControllers_.push_back(std::move(zoom));

    auto slice = std::make_unique<SliceInfoViewController>();
    auto* sliceView = new QWidget(cell);  // owned by the cell as its Qt parent
    Ui::SliceInfoView sliceForm;
    sliceForm.setupUi(sliceView);
    sliceView->setAttribute(Qt::WA_TransparentForMouseEvents);
    slice->sliceInfoText = sliceForm.sliceInfoText;
    cell->sliceInfoController = slice.get();
    sliceControllers_.push_back(std::move(slice));

    cell->slider = new GraphicsSlider(cell, cell);  // owned by the cell as its Qt parent
}

// One routine for the first layout and every later one: the toolbar is W - left wide, so its
// right-hand controls stay inside the window.
void ImageViewerController::layoutViewers() {
    if (!imageWindow || !graphicsView) {
        return;
    }
    graphicsView->setGeometry(imageWindow->rect());
    const double left = columnWidth();
    const double width = graphicsView->width();
    const double height = graphicsView->height();
    toolbarController->setGeometry(toQt({left, height - toolbarHeight, width - left, toolbarHeight}));
    thumbnailColumn->place(left, height);
    for (int i = 0; i < static_cast<int>(imageViewers.size()); ++i) {
        GraphicsView* cell = imageViewers[static_cast<std::size_t>(i)];
        if (!cell) {
            continue;
        }
        cell->setGeometry(toQt(cellFrame(i)));
        const int bw = cell->width();
        const int bh = cell->height();
        if (cell->zoomWindowController && cell->zoomWindowController->zoomPercentText) {
            // y-up (2, 20, bw - 4, 79) in the cell.
            cell->zoomWindowController->zoomPercentText->parentWidget()->setGeometry(2, bh - 20 - 79, bw - 4, 79);
        }
        if (cell->sliceInfoController && cell->sliceInfoController->sliceInfoText) {
            QWidget* slice = cell->sliceInfoController->sliceInfoText->parentWidget();
            const QSize size = slice->size();
            // Flush with the cell's top, 2 points in from its right edge.
            slice->setGeometry(bw - size.width() - 2, 0, size.width(), size.height());
        }
        if (cell->slider) {
            cell->slider->setGeometry(0, bh - 2 - sliderHeight, bw, sliderHeight);
        }
    }
    updateCellTabStops();
    if (selectedImageBox) {
        const QRectF cell = cellFrame(0);
        selectedImageBox->setGeometry(0, 0, static_cast<int>(std::lround(cell.width())),
                                      static_cast<int>(std::lround(cell.height())));
    }
}

void ImageViewerController::loadPatientThumbnails() {
    if (!thumbnailColumn) {
        return;
    }
    if (const auto title = thumbnailColumn->load(patientIndex)) {
        imageWindow->setWindowTitle(QString::fromStdString(*title));
    }
    thumbnailColumn->place(columnWidth(), graphicsView ? graphicsView->height() : 0);
}

void ImageViewerController::emptyViewer() {
    patientIndex = -1;
    if (imageWindow) {
        // The title named a patient who has left the tree.
        imageWindow->setWindowTitle(QString());
    }
    for (const auto& cell : imageViewers) {
        if (cell) {
            SeriesOpening::resetCell(*cell);
        }
    }
    if (selectedImageBox) {
        // The arrow keys and the toolbar's actions find no cell.
        selectedImageBox->gv = nullptr;
        selectedImageBox->hide();
    }
    updateCellTabStops();
    if (thumbnailColumn) {
        thumbnailColumn->clear();
        thumbnailColumn->place(columnWidth(), graphicsView ? graphicsView->height() : 0);
    }
}

bool ImageViewerController::insideGrid(const GraphicsView& cell) const {
    return cell.column.value_or(0) < columns && cell.row.value_or(0) < rows;
}

void ImageViewerController::updateCellTabStops() {
    GraphicsView* selected = selectedImageBox ? selectedImageBox->gv.data() : nullptr;
    if (!selected || !insideGrid(*selected)) {
        selected = imageViewers.empty() ? nullptr : imageViewers.front().data();
    }
    for (const auto& cell : imageViewers) {
        if (!cell) {
            continue;
        }
        // One stop for the grid, as for a group of tools: Tab passes no other cell, so the
        // selection stays where the user put it; a click still takes the focus.
        const bool inside = insideGrid(*cell);
        if (!inside && cell->hasFocus() && selected) {
            selected->setFocus(Qt::OtherFocusReason);
        }
        cell->setFocusPolicy(!inside ? Qt::NoFocus : cell == selected ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void ImageViewerController::focusNeighbourCell(const GraphicsView& from, int key) {
    const int columnCount = static_cast<int>(columns);
    const int rowCount = static_cast<int>(rows);
    int column = static_cast<int>(from.column.value_or(0));
    int row = static_cast<int>(from.row.value_or(0));
    switch (key) {
        case Qt::Key_Left:
            column = (column + columnCount - 1) % columnCount;
            break;
        case Qt::Key_Right:
            column = (column + 1) % columnCount;
            break;
        case Qt::Key_Up:
            row = (row + rowCount - 1) % rowCount;
            break;
        case Qt::Key_Down:
            row = (row + 1) % rowCount;
            break;
        default:
            return;
    }
    const auto index = static_cast<std::size_t>(row * 4 + column);
    if (index < imageViewers.size() && imageViewers[index]) {
        imageViewers[index]->setFocus(Qt::OtherFocusReason);
    }
}

bool ImageViewerController::imageHasFocus() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == imageWindow.get() || focus == graphicsView) {
        return true;
    }
    const auto* cell = qobject_cast<GraphicsView*>(focus);
    // A cell drawing an eraser by keyboard moves it with the arrows.
    return cell && cell->isGridCell() && !cell->keyboardEraser();
}

bool ImageViewerController::handleKeyDown(const QKeyEvent& event) {
    if (!imageWindow || QApplication::activeWindow() != imageWindow.get() || !imageHasFocus()) {
        return false;
    }
    if (event.modifiers() & Qt::ControlModifier) {
        // Ctrl and an arrow go to the next cell instead (the focused cell's own keys).
        return false;
    }
    std::optional<bool> step;
    switch (event.key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = false;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = true;
            break;
        default:
            return false;
    }
    if (selectedImageBox && selectedImageBox->gv) {
        selectedImageBox->gv->changeImage(step, -1);
    }
    return true;
}

bool ImageViewerController::repeatsACloseKey(const QKeyEvent& override) const {
    return imageWindow && QApplication::activeWindow() == imageWindow.get() &&
           closeKeys_.contains(QKeySequence(override.keyCombination())) && KeyRepeat::repeated(override);
}

bool ImageViewerController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        return handleKeyDown(static_cast<const QKeyEvent&>(*event));
    }
    // Escape held to drop an eraser would close the window at its first repeat: taken as the
    // focused widget's own key, a repeat triggers no shortcut.
    if (event->type() == QEvent::ShortcutOverride && repeatsACloseKey(static_cast<const QKeyEvent&>(*event))) {
        event->accept();
        return true;
    }
    if (watched == imageWindow.get() && event->type() == QEvent::Resize) {
        layoutViewers();
    }
    if (watched == imageWindow.get() && event->type() == QEvent::Close) {
        // A closed viewer keeps none of the patient's images: it opens again only through a
        // thumbnail of the patient list, which fills it anew.
        emptyViewer();
        // The keyboard goes back to where the viewer was opened from.
        if (returnFocus_ && returnFocus_->isVisible()) {
            returnFocus_->activateWindow();
            returnFocus_->setFocus(Qt::OtherFocusReason);
        }
    }
    return QObject::eventFilter(watched, event);
}
