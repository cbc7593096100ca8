#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/wizard/Step3Controller.h"
#include "app/Data.h"
#include "support/MouseDrag.h"
#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataView.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SelectedBox.h"
#include "viewer/ThumbnailColumn.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

class ViewerRoad : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        scanTheTreeAndShowTheFirstPatient();
    }

    static ImageViewerController* viewer() { return sharedData().imageViewerController; }

    static bool drawn(const GraphicsView& cell) { return cell.imageToDraw.load() == std::optional<bool>(true); }

    static std::int64_t shownSeq(GraphicsView& cell) {
        const std::lock_guard lock(cell.stackLock);
        return cell.currentSeq;
    }

    static std::filesystem::path artifactFolder() {
        const char* configured = std::getenv("ORVANE_ARTIFACTS");
        auto folder = configured ? std::filesystem::path(configured) : std::filesystem::current_path() / "artifacts";
        std::filesystem::create_directories(folder);
        return folder;
    }
};

}  // namespace

TEST_F(ViewerRoad, DoubleClickOpensTheViewerAndTheCellsFollowTheUser) {
    const auto strip = stripCells();
    ASSERT_EQ(strip.size(), 2u);
    doubleClick(*strip[0], QPoint(50, 50));
    ASSERT_NE(viewer(), nullptr);
    ImageViewerController& window = *viewer();
    EXPECT_TRUE(window.imageWindow->isVisible());
    EXPECT_EQ(window.patientIndex, 0);
    EXPECT_EQ(window.thumbnailColumn->thumbnails.size(), 2u);
    GraphicsView& first = *window.imageViewers[0];
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    EXPECT_FALSE(strip[0]->draggingThumb);
    EXPECT_EQ(window.selectedImageBox->gv, &first);

    // The arrows step the selected cell while the viewer is active.
    window.imageWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
    const auto before = shownSeq(first);
    QTest::keyClick(window.imageWindow.get(), Qt::Key_Right);
    EXPECT_GT(shownSeq(first), before);
    QTest::keyClick(window.imageWindow.get(), Qt::Key_Left);
    EXPECT_EQ(shownSeq(first), before);

    window.toolbarController->metaAction();
    ASSERT_NE(sharedData().metaViewerController, nullptr);
    const auto& rows = sharedData().metaViewerController->metaDataView->allMetaData;
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(rows[1][2], QStringLiteral("File name"));

    // The second series dragged from the column onto cell 1.
    GraphicsView& second = *window.imageViewers[1];
    GraphicsView& thumb = *window.thumbnailColumn->thumbnails[1];
    const QPoint target = thumb.mapFrom(window.graphicsView, second.geometry().center());
    QTest::mousePress(&thumb, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(thumb.draggingThumb);
    MouseDrag::moveTo(thumb, QPointF(target));
    EXPECT_EQ(thumb.draggingThumb->geometry().topLeft(), thumb.mapTo(window.graphicsView, target) + QPoint(-25, -75));
    QTest::mouseRelease(&thumb, Qt::LeftButton, Qt::NoModifier, target);
    ASSERT_TRUE(processEventsUntil([&] { return drawn(second) && !second.loading; }, std::chrono::seconds(10)));
    EXPECT_EQ(second.modality, std::optional<std::string>("MR"));
    window.graphicsView->grab().save(QString::fromStdString((artifactFolder() / "viewer-two-series.png").string()));

    // The other patient's thumbnail: every cell emptied, the new series in cell 0.
    table().selectRow(1);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto cells = stripCells();
        return !cells.empty() && drawn(*cells[0]) && cells[0]->patientIndex == 1;
    }));
    settle();
    table().DoubleClickAction();
    EXPECT_EQ(window.patientIndex, 1);
    EXPECT_EQ(second.viewMode, GraphicsView::viewModes::none);
    EXPECT_FALSE(second.imageToDraw.load());
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    EXPECT_EQ(second.viewMode, GraphicsView::viewModes::none);
    EXPECT_EQ(window.thumbnailColumn->thumbnails.size(), 2u);

    // A new scan leaves the viewer naming no patient.
    delegate->page<Step3Controller>()->BackClick();
    chooseFolder(ScanTree::otherRoot());
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_EQ(window.patientIndex, -1);
}
