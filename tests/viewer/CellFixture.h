#pragma once

#include "QtApplication.h"
#include "core/ImageFixtures.h"
#include "support/MouseDrag.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/SelectedBox.h"

#include "app/Data.h"

#include <QApplication>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Grid cells under a viewer controller installed in Data, as the window will set them up.
class CellTest : public QtWidgetTest {
protected:
    CellTest() {
        // Owned by the holder until a cell takes it.
        viewer.selectedImageBox = new SelectedBox(&boxHolder);
        sharedData().imageViewerController = &viewer;
        sharedData().runInProgress = false;
    }
    ~CellTest() override {
        sharedData().imageViewerController = nullptr;
        sharedData().runInProgress = false;
    }

    // A 400 x 300 cell in full mode, known to the viewer.
    std::unique_ptr<GraphicsView> makeCell() {
        auto cell = std::make_unique<GraphicsView>(QRect(0, 0, 400, 300));
        cell->viewMode = GraphicsView::viewModes::full;
        cell->parentWindow = &viewer;
        viewer.imageViewers.emplace_back(cell.get());
        return cell;
    }

    // Fills the cell as a load would: one image per seq, each from its own file, of side x side
    // 8-bit pixels whose value is the seq, with the given slice positions.
    static void fill(GraphicsView& cell, const std::shared_ptr<Series>& series, const std::vector<std::int64_t>& seqs,
                     std::vector<double> positions = {}, std::int64_t side = 8) {
        positions.resize(seqs.size(), 0.0);
        const std::lock_guard lock(cell.stackLock);
        cell.startSeries(series, *std::min_element(seqs.begin(), seqs.end()),
                         *std::max_element(seqs.begin(), seqs.end()));
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            PixelFile fixture;
            fixture.geometry(side, side, 8)
                .pixels(std::vector<std::uint8_t>(static_cast<std::size_t>(side * side),
                                                  static_cast<std::uint8_t>(seqs[i])));
            fixture.file->windowCenter = 128;
            fixture.file->windowWidth = 256;
            // Each image its own file, numbered with its seq.
            fixture.file->seq = seqs[i];
            fixture.file->url = "/fill/image" + std::to_string(i);
            cell.addImage(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, 0, seqs[i],
                          positions[i]);
        }
        cell.showImage(0);
        cell.imageToDraw = true;
    }

    static std::int64_t shownSeq(GraphicsView& cell) {
        const std::lock_guard lock(cell.stackLock);
        return cell.currentSeq;
    }

    static bool wheel(GraphicsView& cell, QPoint angle, QPoint pixels = {}) {
        QWheelEvent event(QPointF(10, 10), cell.mapToGlobal(QPointF(10, 10)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QApplication::sendEvent(&cell, &event);
        return event.isAccepted();
    }

    ImageToolbarController& modes() { return *viewer.toolbarController; }

    QWidget boxHolder;
    ImageViewerController viewer;
};
