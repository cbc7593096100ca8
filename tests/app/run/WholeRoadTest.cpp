#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/PixelEraser.h"
#include "app/Data.h"
#include "app/patients/PatientTableView.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/Step6Controller.h"
#include "app/wizard/WizardNavigator.h"
#include "dicom/Series.h"
#include "support/DcmtkSamples.h"
#include "support/DcmtkTool.h"
#include "support/MouseDrag.h"
#include "support/TempFolder.h"
#include "viewer/GraphicsView.h"
#include "viewer/ImageToolbarController.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataView.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SelectedBox.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ThumbnailColumn.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>
#include <cstdint>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Counts the paints a widget is given.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Runs the event loop until the widget has painted what it holds now, as the window shows it.
// A cell maps a drag through the geometry of its last paint: the picture the user saw.
bool repainted(QWidget& widget) {
    PaintCount count(widget);
    widget.update();
    return processEventsUntil([&] { return count.paints > 0; });
}

}  // namespace

class WholeRoad : public WizardTest {
protected:
    // Double-clicks the strip's first series and waits until the viewer's first cell shows it.
    GraphicsView* openFirstSeries() {
        const auto strip = stripCells();
        if (strip.empty()) {
            ADD_FAILURE() << "no series on the strip";
            return nullptr;
        }
        doubleClick(*strip[0], QPoint(50, 50));
        GraphicsView& cell = *sharedData().imageViewerController->imageViewers[0];
        // The cell may still show what an earlier test left: let the new load start first.
        settle();
        const bool shown = processEventsUntil(
            [&] {
                return cell.imageToDraw.load() == std::optional<bool>(true) && !cell.loading && [&] {
                    const std::lock_guard lock(cell.stackLock);
                    return cell.series != nullptr;
                }();
            },
            std::chrono::seconds(10));
        if (!shown) {
            ADD_FAILURE() << "the series was not shown";
            return nullptr;
        }
        return &cell;
    }

    // Draws a single-image eraser over the middle of the cell (moved by offset, y-down) with
    // the toolbar's erase tool.
    static void eraseTheMiddle(GraphicsView& cell, QPointF offset = {}) {
        ImageToolbarController& toolbar = *sharedData().imageViewerController->toolbarController;
        toolbar.leftButtonAction = ImageToolbarController::buttonActions::erase;
        toolbar.eraseMethod = ImageToolbarController::eraseMode::single;
        const QPointF centre = QRectF(cell.rect()).center() + offset;
        MouseDrag::drag(cell, centre - QPointF(40, 30), centre + QPointF(40, 30));
    }

    // Anonymize & Save through the pages: save only, new name "Case" numbered from 1, ID "C".
    void saveThroughThePages(const fs::path& destination) {
        delegate->page<Step4Controller>()->SaveOnlyButton->click();
        auto& destinationPage = *delegate->page<Step5aController>();
        destinationPage.destinationFolderChosen(destination);
        destinationPage.ContinueButton->click();
        auto& identity = *delegate->page<Step5dController>();
        identity.newPatientName->setText(QStringLiteral("Case"));
        identity.newPatientID->setText(QStringLiteral("C"));
        identity.RepeatField->setText(QStringLiteral("1"));
        identity.anonymizeButton->click();
        ASSERT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
        settle();
    }

    // Each saved file of the series holds the fill under the eraser when covered says so, and
    // the source's pixels elsewhere; erased counts the pixels filled.
    void expectSavedFiles(const Series& series, const Eraser& eraser, const fs::path& destination,
                          const std::function<bool(const ImgFile&)>& covered, int& erased) {
        const std::int64_t fill = PixelEraser::fillValue(2000, std::nullopt, std::nullopt);
        for (std::size_t i = 0; i < series.FileList.size(); ++i) {
            const ImgFile& source = *series.FileList[i];
            const fs::path saved = destination / "Case1" / ("0000-000" + std::to_string(i + 1) + ".dcm");
            ASSERT_TRUE(fs::exists(saved)) << saved;
            const auto before = dcmtkSamples16(source.url);
            const auto after = dcmtkSamples16(saved);
            ASSERT_EQ(before.size(), after.size());
            ASSERT_FALSE(before.empty());
            // ScanTree writes square images.
            const auto columns = static_cast<std::int64_t>(std::llround(std::sqrt(before.size())));
            const auto rows = static_cast<std::int64_t>(before.size()) / columns;
            const bool isCovered = covered(source);
            // The rectangle's y counts from the bottom edge; pixels its edges cut may go either way.
            const double left = std::min(eraser.x, eraser.x + eraser.w);
            const double right = std::max(eraser.x, eraser.x + eraser.w);
            const double bottom = std::min(eraser.y, eraser.y + eraser.h);
            const double top = std::max(eraser.y, eraser.y + eraser.h);
            for (std::int64_t r = 0; r < rows; ++r) {
                const double up = static_cast<double>(rows - r);  // this row spans [up - 1, up] from the bottom
                for (std::int64_t c = 0; c < columns; ++c) {
                    const auto at = static_cast<std::size_t>(r * columns + c);
                    const bool inside = isCovered && c >= left && c + 1 <= right && up - 1 >= bottom && up <= top;
                    const bool outside = !isCovered || c + 1 <= left || c >= right || up <= bottom || up - 1 >= top;
                    if (inside) {
                        ++erased;
                        ASSERT_EQ(after[at], fill) << "file " << i << " row " << r << " column " << c;
                    } else if (outside) {
                        ASSERT_EQ(after[at], before[at]) << "file " << i << " row " << r << " column " << c;
                    }
                }
            }
        }
    }

    // Closes the viewer, saves through the pages and checks the series' saved files: the fill
    // under the eraser where covered says so and nowhere else, and some of it somewhere.
    void saveAndExpectTheFill(const Series& series, const Eraser& eraser,
                              const std::function<bool(const ImgFile&)>& covered) {
        sharedData().imageViewerController->imageWindow->close();
        settle();
        TempFolder destination;
        saveThroughThePages(destination.path());
        int erased = 0;
        expectSavedFiles(series, eraser, destination.path(), covered, erased);
        EXPECT_GT(erased, 0);
    }

    // The first series, of files files, holds one eraser: saved, it fills that file only.
    void saveAndExpectTheEraserIn(const fs::path& file, std::size_t files) {
        const auto series = sharedData().patientTree.seriesAt(0, 0, 0);
        ASSERT_NE(series, nullptr);
        ASSERT_EQ(series->FileList.size(), files);
        ASSERT_EQ(series->erasers.size(), 1u);
        const Eraser eraser = series->erasers[0];
        saveAndExpectTheFill(*series, eraser, [&](const ImgFile& source) { return source.url == file; });
    }
};

// Open the viewer from the strip, zoom and pan, erase part of the image, save through the
// pages: the saved file holds the fill under the eraser and the source's pixels elsewhere.
TEST_F(WholeRoad, AnEraserDrawnInTheViewerIsBurnedIntoTheSavedFile) {
    scanTheTreeAndShowTheFirstPatient();
    GraphicsView* shown = openFirstSeries();
    ASSERT_NE(shown, nullptr);
    GraphicsView& cell = *shown;
    ImageViewerController& window = *sharedData().imageViewerController;

    cell.zoomLevel = 200;
    ASSERT_TRUE(repainted(cell));
    window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::move;
    MouseDrag::drag(cell, {200, 150}, {200, 190});
    ASSERT_TRUE(repainted(cell));
    ASSERT_GT(cell.moveY, 0);
    eraseTheMiddle(cell);

    const auto series = sharedData().patientTree.seriesAt(0, 0, 0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->erasers.size(), 1u);
    const Eraser eraser = series->erasers[0];
    ASSERT_GT(std::abs(eraser.w), 1.0);
    ASSERT_GT(std::abs(eraser.h), 1.0);
    saveAndExpectTheFill(*series, eraser, [&](const ImgFile& source) { return PixelEraser::applies(eraser, source, 0); });
}

// Two different images that both carry instance number 1: the second is reached in the
// viewer, and the eraser drawn on it is in its saved file only.
TEST_F(WholeRoad, AnEraserOnOneOfTwoImagesNumberedAlikeIsBurnedIntoThatOneOnly) {
    const TempFolder source;
    const ScanTree::SeriesSpec spec{
        "TWO^ONES", "P021",  "19700101", "1.2.826.0.1.3680043.9.7025.1", "1.2.826.0.1.3680043.9.7025.1.1",
        "CT",       "ALIKE", 2};
    const fs::path first = source.path() / "A.dcm";
    const fs::path second = source.path() / "B.dcm";
    // Own SOP Instance UIDs and different pixels; then the second is numbered 1 as well.
    ScanTree::writeImage(first, spec, 1, 64, 64);
    ScanTree::writeImage(second, spec, 2, 64, 64);
    ASSERT_EQ(DcmtkTool::run("dcmodify", {"-nb", "-m", "(0020,0013)=1", second.string()}), 0);

    chooseFolder(source.path());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(processEventsUntil([&] { return stripCells().size() == 1; }));
    settle();
    GraphicsView* shown = openFirstSeries();
    ASSERT_NE(shown, nullptr);
    GraphicsView& cell = *shown;
    const auto shownFile = [&] {
        const std::lock_guard lock(cell.stackLock);
        const auto image = cell.shownImageRef();
        return image ? image->file : fs::path();
    };
    EXPECT_EQ(shownFile(), first);

    // One wheel notch down: the next image.
    QWheelEvent wheel(QPointF(10, 10), cell.mapToGlobal(QPointF(10, 10)), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&cell, &wheel);
    ASSERT_EQ(shownFile(), second);
    ASSERT_TRUE(repainted(cell));
    eraseTheMiddle(cell);

    saveAndExpectTheEraserIn(second, 2);
}

// A series opened while the scan still files it: the files filed after it was shown, numbered
// below and above those the cell loaded, are all reached once the scan has ended, and an eraser
// drawn on one of them is saved into that file only.
TEST_F(WholeRoad, AnEraserOnAnImageFiledAfterTheSeriesWasShownIsBurnedIntoThatOneOnly) {
    const TempFolder source;
    const ScanTree::SeriesSpec spec{
        "LATE^FILED", "P036", "19700101", "1.2.826.0.1.3680043.9.7036.1", "1.2.826.0.1.3680043.9.7036.1.1",
        "CT",         "LATE", 4};
    ScanTree::SeriesSpec other = spec;
    other.seriesUID = "1.2.826.0.1.3680043.9.7036.1.2";
    other.description = "OTHER";
    other.files = 1;
    // In the scan's order: two files of the series, the other series, whose thumbnail the scan
    // is held at, then two more of the series.
    const fs::path below = source.path() / "c1.dcm";
    ScanTree::writeImage(source.path() / "a1.dcm", spec, 3, 64, 64);
    ScanTree::writeImage(source.path() / "a2.dcm", spec, 4, 64, 64);
    ScanTree::writeImage(source.path() / "b.dcm", other, 1, 64, 64);
    ScanTree::writeImage(below, spec, 1, 64, 64);
    ScanTree::writeImage(source.path() / "c2.dcm", spec, 5, 64, 64);

    gate->holdAtSyncCall(4);
    chooseFolder(source.path());
    ASSERT_TRUE(gate->waitUntilHeld());
    table().selectRow(0);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto strip = stripCells();
        return strip.size() == 1 && strip[0]->imageToDraw.load() == std::optional<bool>(true);
    })) << stripCells().size() << " series on the strip";
    doubleClick(*stripCells()[0], QPoint(50, 50));
    GraphicsView& cell = *sharedData().imageViewerController->imageViewers[0];
    const auto images = [&] {
        const std::lock_guard lock(cell.stackLock);
        return cell.imageRefStack;
    };
    ASSERT_TRUE(processEventsUntil(
        [&] { return cell.imageToDraw.load() == std::optional<bool>(true) && !cell.loading && images().size() == 2; },
        std::chrono::seconds(10)));

    gate->release();
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(processEventsUntil([&] { return !cell.loading && images().size() == 4; }, std::chrono::seconds(10)));
    settle();
    std::vector<std::string> reached;
    for (const ImageRef& image : images()) {
        reached.push_back(image.file.filename().string());
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"c1.dcm", "a1.dcm", "a2.dcm", "c2.dcm"}));

    cell.changeImage(std::nullopt, 0);
    ASSERT_TRUE(repainted(cell));
    eraseTheMiddle(cell);
    saveAndExpectTheEraserIn(below, 4);
}

namespace {

// The ways the patient tree is emptied while the viewer stays open.
enum class Emptying { reset, another, newScan };

std::string emptyingName(Emptying emptying) {
    switch (emptying) {
        case Emptying::reset:
            return "Reset";
        case Emptying::another:
            return "Another";
        case Emptying::newScan:
            return "NewScan";
    }
    return {};
}

}  // namespace

class ViewerLeftOpen : public WholeRoad, public testing::WithParamInterface<Emptying> {
protected:
    // Empties the tree as the case says, and scans the same files again.
    void emptyAndScanAgain(const TempFolder& copyOfTheFiles) {
        switch (GetParam()) {
            case Emptying::reset:
                navigator().show(WizardPage::Step6);
                page<Step6Controller>()->ResetAction();
                chooseFolder(ScanTree::root());
                break;
            case Emptying::another:
                navigator().show(WizardPage::Step6);
                page<Step6Controller>()->AnotherAction();
                chooseFolder(ScanTree::root());
                break;
            case Emptying::newScan:
                // The same files in another folder: choosing it starts a new scan.
                fs::copy(ScanTree::root(), copyOfTheFiles.path(), fs::copy_options::recursive);
                page<Step3Controller>()->BackClick();
                chooseFolder(copyOfTheFiles.path());
                break;
        }
    }
};

// Erasers drawn in the viewer before the tree is emptied and in its still-open cells after
// are on no record the run reads: every cell, the column and the metadata window are emptied,
// the cells take no eraser, and the saved files hold exactly the eraser drawn after reopening
// the viewer from the new patient list.
TEST_P(ViewerLeftOpen, TakesNoEraserUntilReopenedAndTheSavedFilesHoldOnlyTheNewOnes) {
    scanTheTreeAndShowTheFirstPatient();
    GraphicsView* shown = openFirstSeries();
    ASSERT_NE(shown, nullptr);
    GraphicsView& cell = *shown;
    ImageViewerController& window = *sharedData().imageViewerController;
    window.toolbarController->metaAction();
    ASSERT_NE(sharedData().metaViewerController, nullptr);
    const auto& metaRows = sharedData().metaViewerController->metaDataView->allMetaData;
    ASSERT_FALSE(metaRows.empty());
    // Away from the middle, where the eraser after reopening goes.
    const QPointF aside(-100, -100);
    ASSERT_TRUE(repainted(cell));
    eraseTheMiddle(cell, aside);
    const auto before = sharedData().patientTree.seriesAt(0, 0, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->erasers.size(), 1u);

    ASSERT_FALSE(window.imageWindow->windowTitle().isEmpty());
    const TempFolder copyOfTheFiles;
    emptyAndScanAgain(copyOfTheFiles);
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(processEventsUntil([&] { return stripCells().size() == 2; }));
    settle();

    EXPECT_EQ(window.patientIndex, -1);
    EXPECT_TRUE(window.imageWindow->windowTitle().isEmpty()) << "the title named the old patient";
    EXPECT_TRUE(window.thumbnailColumn->thumbnails.empty());
    EXPECT_FALSE(window.selectedImageBox->gv);
    EXPECT_TRUE(metaRows.empty());
    for (const auto& each : window.imageViewers) {
        EXPECT_EQ(each->viewMode, GraphicsView::viewModes::none);
        EXPECT_FALSE(each->imageToDraw.load().has_value());
        EXPECT_FALSE(each->loading);
        EXPECT_TRUE(each->sliceInfoController->sliceInfoText->text().isEmpty());
    }
    // Neither the old picture nor its eraser stays on the screen.
    ASSERT_TRUE(repainted(cell));
    const QImage screen = window.graphicsView->grab().toImage();
    const QPoint oldEraser = cell.mapTo(window.graphicsView, (QRectF(cell.rect()).center() + aside).toPoint());
    EXPECT_EQ(qGray(screen.pixel(oldEraser)), 0);

    const auto after = sharedData().patientTree.seriesAt(0, 0, 0);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, before);
    const std::size_t erasersBefore = before->erasers.size();
    eraseTheMiddle(cell);
    EXPECT_EQ(before->erasers.size(), erasersBefore);
    EXPECT_TRUE(after->erasers.empty());

    GraphicsView* reopened = openFirstSeries();
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(repainted(*reopened));
    eraseTheMiddle(*reopened);
    ASSERT_EQ(after->erasers.size(), 1u);
    const Eraser eraser = after->erasers[0];
    saveAndExpectTheFill(*after, eraser, [&](const ImgFile& source) { return PixelEraser::applies(eraser, source, 0); });
}

INSTANTIATE_TEST_SUITE_P(Emptied, ViewerLeftOpen,
                         testing::Values(Emptying::reset, Emptying::another, Emptying::newScan),
                         [](const auto& info) { return emptyingName(info.param); });
