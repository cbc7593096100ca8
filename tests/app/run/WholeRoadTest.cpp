#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/PixelEraser.h"
#include "app/Data.h"
#include "app/patients/PatientTableView.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5aController.h"
#include "app/wizard/Step5dController.h"
#include "dicom/Series.h"
#include "support/DcmtkTool.h"
#include "support/MouseDrag.h"
#include "support/TempFolder.h"
#include "viewer/GraphicsView.h"
#include "viewer/ImageToolbarController.h"
#include "viewer/ImageViewerController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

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

// The 16-bit samples of the file as DCMTK decodes them (dcmdump +W writes the raw value).
std::vector<std::uint16_t> samplesOf(const fs::path& file, const fs::path& scratch) {
    fs::create_directories(scratch);
    EXPECT_EQ(DcmtkTool::run("dcmdump", {"+W", scratch.string(), file.string()}), 0);
    std::vector<std::uint16_t> samples;
    for (const auto& entry : fs::directory_iterator(scratch)) {
        if (entry.path().extension() == ".raw") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            samples.resize(bytes.size() / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
            }
        }
    }
    return samples;
}

}  // namespace

class WholeRoad : public WizardTest {};

// Open the viewer from the strip, zoom and pan, erase part of the image, save through the
// pages: the saved file holds the fill under the eraser and the source's pixels elsewhere.
TEST_F(WholeRoad, AnEraserDrawnInTheViewerIsBurnedIntoTheSavedFile) {
    scanTheTreeAndShowTheFirstPatient();
    const auto strip = stripCells();
    ASSERT_FALSE(strip.empty());
    QTest::mouseDClick(strip[0], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ImageViewerController& window = *sharedData().imageViewerController;
    GraphicsView& cell = *window.imageViewers[0];
    // The cell may still show what an earlier test left: let the new load start first.
    settle();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return cell.imageToDraw.load() == std::optional<bool>(true) && !cell.loading && [&] {
                const std::lock_guard lock(cell.stackLock);
                return cell.series != nullptr;
            }();
        },
        std::chrono::seconds(10)));

    cell.zoomLevel = 200;
    ASSERT_TRUE(repainted(cell));
    window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::move;
    MouseDrag::drag(cell, {200, 150}, {200, 190});
    ASSERT_TRUE(repainted(cell));
    ASSERT_GT(cell.moveY, 0);
    window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::erase;
    window.toolbarController->eraseMethod = ImageToolbarController::eraseMode::single;
    const QPointF centre = QRectF(cell.rect()).center();
    MouseDrag::drag(cell, centre - QPointF(40, 30), centre + QPointF(40, 30));

    const auto series = sharedData().patientTree.seriesAt(0, 0, 0);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->erasers.size(), 1u);
    const Eraser eraser = series->erasers[0];
    ASSERT_GT(std::abs(eraser.w), 1.0);
    ASSERT_GT(std::abs(eraser.h), 1.0);
    window.imageWindow->close();
    settle();

    TempFolder destination;
    delegate->page<Step4Controller>()->SaveOnlyButton->click();
    auto& destinationPage = *delegate->page<Step5aController>();
    destinationPage.destinationFolderChosen(destination.path());
    destinationPage.ContinueButton->click();
    auto& identity = *delegate->page<Step5dController>();
    identity.newPatientName->setText(QStringLiteral("Case"));
    identity.newPatientID->setText(QStringLiteral("C"));
    identity.RepeatField->setText(QStringLiteral("1"));
    identity.anonymizeButton->click();
    ASSERT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
    settle();

    const std::int64_t fill = PixelEraser::fillValue(2000, std::nullopt, std::nullopt);
    int erased = 0;
    for (std::size_t i = 0; i < series->FileList.size(); ++i) {
        const ImgFile& source = *series->FileList[i];
        const fs::path saved = destination.path() / "Case1" / ("0000-000" + std::to_string(i + 1) + ".dcm");
        ASSERT_TRUE(fs::exists(saved)) << saved;
        const auto before = samplesOf(source.url, destination.path() / "raw" / ("s" + std::to_string(i)));
        const auto after = samplesOf(saved, destination.path() / "raw" / ("d" + std::to_string(i)));
        ASSERT_EQ(before.size(), after.size());
        ASSERT_FALSE(before.empty());
        // ScanTree writes square images.
        const auto columns = static_cast<std::int64_t>(std::llround(std::sqrt(before.size())));
        const auto rows = static_cast<std::int64_t>(before.size()) / columns;
        const bool covered = PixelEraser::applies(eraser, source, 0);
        // The rectangle's y counts from the bottom edge; pixels its edges cut may go either way.
        const double left = std::min(eraser.x, eraser.x + eraser.w), right = std::max(eraser.x, eraser.x + eraser.w);
        const double bottom = std::min(eraser.y, eraser.y + eraser.h), top = std::max(eraser.y, eraser.y + eraser.h);
        for (std::int64_t r = 0; r < rows; ++r) {
            const double up = static_cast<double>(rows - r);  // this row spans [up - 1, up] from the bottom
            for (std::int64_t c = 0; c < columns; ++c) {
                const auto at = static_cast<std::size_t>(r * columns + c);
                const bool inside = covered && c >= left && c + 1 <= right && up - 1 >= bottom && up <= top;
                const bool outside = !covered || c + 1 <= left || c >= right || up <= bottom || up - 1 >= top;
                if (inside) {
                    ++erased;
                    ASSERT_EQ(after[at], fill) << "file " << i << " row " << r << " column " << c;
                } else if (outside) {
                    ASSERT_EQ(after[at], before[at]) << "file " << i << " row " << r << " column " << c;
                }
            }
        }
    }
    EXPECT_GT(erased, 0);
}
