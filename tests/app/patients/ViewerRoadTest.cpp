#include "HeldInput.h"
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/shell/HeldKeys.h"
#include "app/wizard/Step3Controller.h"
#include "app/Data.h"
#include "dicom/Series.h"
#include "support/MouseDrag.h"
#include "viewer/GraphicsView.h"
#include "viewer/ImageToolbarController.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataView.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SelectedBox.h"
#include "viewer/ThumbnailColumn.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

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

    static QWidget* focused() { return QApplication::focusWidget(); }

    // Return on the selected patient's row, the main window active, as a keyboard user opens
    // the viewer; false when no viewer opened.
    bool openByReturnOnTheRow() {
        sharedData().mainWindow->activateWindow();
        if (!QTest::qWaitForWindowActive(sharedData().mainWindow)) {
            return false;
        }
        table().setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        return viewer() != nullptr;
    }

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
    }

    // Tab until target has the focus; false when Tab never reaches it.
    static bool tabTo(const QWidget* target) {
        for (int i = 0; i < 40 && focused() != target; ++i) {
            press(Qt::Key_Tab);
        }
        return focused() == target;
    }

    static std::size_t eraserCount(const Series& series) {
        const std::lock_guard lock(sharedData().patientMutex);
        return series.erasers.size();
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

// Reviewing a patient without a mouse: Return on the selected row opens the viewer with the
// focus on the image, the arrows step it there and choose within a group of tools elsewhere,
// every tool is a Tab stop, an eraser is drawn with the keys, and Escape closes the window and
// gives the focus back. A focused strip thumbnail opens its own series.
TEST_F(ViewerRoad, TheViewerIsOpenedUsedAndClosedByKeysAlone) {
    const auto strip = stripCells();
    ASSERT_EQ(strip.size(), 2u);
    ASSERT_TRUE(openByReturnOnTheRow());
    ImageViewerController& window = *viewer();
    ImageToolbarController& bar = *window.toolbarController;
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
    GraphicsView& first = *window.imageViewers[0];
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    EXPECT_EQ(focused(), &first);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.imageWindow.get())->role(), QAccessible::Window);
    // The slice line is written once the load has handed its first image over.
    EXPECT_TRUE(processEventsUntil([&] {
        return QAccessible::queryAccessibleInterface(&first)->text(QAccessible::Name).startsWith("Image 1, Slice: 1");
    }));

    const auto before = shownSeq(first);
    press(Qt::Key_Right);
    EXPECT_GT(shownSeq(first), before);
    press(Qt::Key_Left);
    EXPECT_EQ(shownSeq(first), before);

    // Ctrl and the arrows go from cell to cell inside the window, round at its edge.
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(focused(), window.imageViewers[1]);
    EXPECT_EQ(window.selectedImageBox->gv, window.imageViewers[1]);
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(focused(), &first);
    EXPECT_EQ(shownSeq(first), before);

    // One round of Tab: the column's thumbnails, one stop per group of tools, every other tool
    // and one for the grid, its selected cell.
    std::vector<QWidget*> round{focused()};
    for (press(Qt::Key_Tab); focused() != &first && round.size() < 40; press(Qt::Key_Tab)) {
        round.push_back(focused());
    }
    const std::set<QWidget*> stops(round.begin(), round.end());
    const std::set<QWidget*> expected{&first,
                                      window.thumbnailColumn->thumbnails[0],
                                      window.thumbnailColumn->thumbnails[1],
                                      bar.windowButton,
                                      bar.moveButton,
                                      bar.singleEraseButton,
                                      bar.resetButton,
                                      bar.syncButton,
                                      bar.columnsStepper,
                                      bar.rowsStepper,
                                      bar.metaButton};
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(round.size(), expected.size());

    // Off the image the arrows are the control's: they choose within a group, step a stepper.
    const std::vector<std::tuple<QAbstractButton*, int, std::function<bool()>>> choices{
        {bar.windowButton, Qt::Key_Right, [&] { return bar.rightButtonAction == ImageToolbarController::buttonActions::zoom; }},
        {bar.moveButton, Qt::Key_Right, [&] { return bar.leftButtonAction == ImageToolbarController::buttonActions::erase; }},
        {bar.singleEraseButton, Qt::Key_Right, [&] { return bar.eraseMethod == EraseMode::multi; }},
        {bar.multiEraseButton, Qt::Key_Left, [&] { return bar.eraseMethod == EraseMode::single; }},
    };
    for (const auto& [button, key, chosen] : choices) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(tabTo(button));
        press(key);
        EXPECT_TRUE(chosen());
        EXPECT_NE(focused(), button) << "the focus moved on within the group";
    }
    EXPECT_EQ(shownSeq(first), before);
    ASSERT_TRUE(tabTo(bar.columnsStepper));
    press(Qt::Key_Up);
    EXPECT_EQ(window.columns, 3.0);
    press(Qt::Key_Down);
    EXPECT_EQ(window.columns, 2.0);
    ASSERT_TRUE(tabTo(bar.syncButton));
    press(Qt::Key_Space);
    EXPECT_EQ(bar.scrollMethod, ImageToolbarController::syncScroll::unsync);

    // An eraser by keys: started over the image's middle, moved, sized, drawn; Escape drops
    // the next one and leaves the window open.
    ASSERT_TRUE(tabTo(&first));
    const std::size_t erasers = eraserCount(*first.series);
    press(Qt::Key_Return);
    ASSERT_TRUE(first.keyboardEraser());
    const QRectF started = *first.keyboardEraser();
    const auto pixels = first.keyboardEraserPixels();
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(QRectF(0, 0, 64, 64).contains(*pixels) && !pixels->isEmpty()) << "inside the 64 x 64 image";
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&first)->text(QAccessible::Name).contains(", eraser over pixels "));
    press(Qt::Key_Right);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(first.keyboardEraser()->topLeft(), started.topLeft() + QPointF(10, 0));
    EXPECT_EQ(first.keyboardEraser()->height(), started.height() + 10);
    EXPECT_EQ(shownSeq(first), before) << "the arrows move the eraser, not the stack";
    const QString told = QAccessible::queryAccessibleInterface(&first)->text(QAccessible::Name);
    press(Qt::Key_Return);
    EXPECT_FALSE(first.keyboardEraser());
    ASSERT_EQ(eraserCount(*first.series), erasers + 1);
    {
        // What the listener was told is what is burned: its first and last column and row.
        const Eraser made = first.series->erasers.back();
        const auto top = static_cast<long>(64 - (made.y + made.h));
        const QString burned = QStringLiteral(", eraser over pixels %1 to %2 across and %3 to %4 down")
                                   .arg(static_cast<long>(made.x))
                                   .arg(static_cast<long>(made.x + made.w) - 1)
                                   .arg(top)
                                   .arg(top + static_cast<long>(made.h) - 1);
        EXPECT_TRUE(told.endsWith(burned)) << told.toStdString() << " / " << burned.toStdString();
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&first)->text(QAccessible::Name).endsWith(", 1 eraser"));
    press(Qt::Key_Space);
    ASSERT_TRUE(first.keyboardEraser());
    press(Qt::Key_Escape);
    EXPECT_FALSE(first.keyboardEraser());
    EXPECT_TRUE(window.imageWindow->isVisible());
    EXPECT_EQ(eraserCount(*first.series), erasers + 1);

    // Return on a column thumbnail does what its drop on the selected cell would.
    ASSERT_TRUE(tabTo(window.thumbnailColumn->thumbnails[1]));
    press(Qt::Key_Return);
    EXPECT_EQ(focused(), &first);
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading && first.series == strip[1]->series; },
                                   std::chrono::seconds(10)));

    press(Qt::Key_Escape);
    EXPECT_FALSE(window.imageWindow->isVisible());
    EXPECT_TRUE(processEventsUntil([&] { return focused() == &table(); }));

    // The strip's second thumbnail is a Tab stop named after its series; Return opens it.
    ASSERT_TRUE(tabTo(strip[1]));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(strip[1])->text(QAccessible::Name),
              QAccessible::queryAccessibleInterface(strip[1]->findChild<SeriesSelect*>())->text(QAccessible::Name));
    press(Qt::Key_Return);
    ASSERT_TRUE(window.imageWindow->isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    EXPECT_EQ(first.series, strip[1]->series);
    QTest::keyClick(window.imageWindow.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.imageWindow->isVisible());
}

// Every key a keyboard user tries for "open" opens the selected patient's first series; a
// held key's repeats open nothing more.
TEST_F(ViewerRoad, ReturnEnterMenuAndShiftF10OpenTheViewerFromTheSelectedRow) {
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{{Qt::Key_Return, Qt::NoModifier},
                                                                        {Qt::Key_Enter, Qt::KeypadModifier},
                                                                        {Qt::Key_Menu, Qt::NoModifier},
                                                                        {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        sharedData().mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sharedData().mainWindow));
        table().setFocus(Qt::TabFocusReason);
        press(key, modifiers);
        ASSERT_NE(viewer(), nullptr);
        ImageViewerController& window = *viewer();
        ASSERT_TRUE(window.imageWindow->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
        ASSERT_TRUE(processEventsUntil([&] { return drawn(*window.imageViewers[0]) && !window.imageViewers[0]->loading; },
                                       std::chrono::seconds(10)));
        press(Qt::Key_Escape);
        ASSERT_FALSE(window.imageWindow->isVisible());
    }
    table().setFocus(Qt::TabFocusReason);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&table(), &repeat);
    EXPECT_FALSE(viewer()->imageWindow->isVisible());
    EXPECT_TRUE(repeat.isAccepted()) << "nor does it press the page's button";
}

// A Return held as X11 hands it in (a release and a press at the same time for every repeat,
// few of them flagged) opens the viewer once; its repeats reach the viewer's image with Erase
// chosen and must neither start nor draw an eraser there. Held on the image, the first press
// starts one and only a press of its own draws it.
TEST_F(ViewerRoad, AHeldReturnOpensTheViewerOnceAndDrawsNoEraser) {
    using namespace std::chrono_literals;
    HeldKeys::watch();
    ASSERT_TRUE(openByReturnOnTheRow());
    ImageViewerController& window = *viewer();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
    GraphicsView& first = *window.imageViewers[0];
    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    const std::shared_ptr<Series> series = first.series;
    ASSERT_NE(series, nullptr);
    const std::size_t erasers = eraserCount(*series);
    window.toolbarController->eraseButton->click();
    ASSERT_EQ(window.toolbarController->leftButtonAction, ImageToolbarController::buttonActions::erase);
    press(Qt::Key_Escape);
    ASSERT_FALSE(window.imageWindow->isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return focused() == &table(); }));

    std::uint64_t clock = 20'000'000;
    const auto hold = [&](std::uint64_t heldFor) {
        bool played = false;
        HeldInput::play(*sharedData().mainWindow, HeldInput::held(clock, heldFor), 20ms, [&] { played = true; });
        clock += heldFor + 1'000;
        return processEventsUntil([&] { return played; }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(hold(1'500));
    EXPECT_TRUE(window.imageWindow->isVisible());
    EXPECT_EQ(sharedData().imageViewerController, &window);
    EXPECT_EQ(eraserCount(*series), erasers);
    EXPECT_FALSE(first.keyboardEraser());

    ASSERT_TRUE(processEventsUntil([&] { return drawn(first) && !first.loading; }, std::chrono::seconds(10)));
    first.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(hold(1'500));
    EXPECT_TRUE(first.keyboardEraser()) << "the first press of the hold starts one";
    EXPECT_EQ(eraserCount(*series), erasers);
    bool tapped = false;
    HeldInput::play(*sharedData().mainWindow, HeldInput::tap(clock), 20ms, [&] { tapped = true; });
    ASSERT_TRUE(processEventsUntil([&] { return tapped; }));
    EXPECT_EQ(eraserCount(*series), erasers + 1);

    // Pressed twice quickly, the second press finds the eraser the first one started, and does
    // not draw it where nobody has looked at it yet.
    clock += 10'000;
    auto twice = HeldInput::tap(clock);
    for (const auto& key : HeldInput::tap(clock + 150)) {
        twice.push_back(key);
    }
    tapped = false;
    HeldInput::play(*sharedData().mainWindow, twice, 50ms, [&] { tapped = true; });
    ASSERT_TRUE(processEventsUntil([&] { return tapped; }));
    EXPECT_TRUE(first.keyboardEraser());
    EXPECT_EQ(eraserCount(*series), erasers + 1);

    // Escape held to drop it: the first press drops it; the repeats, each tried first as the
    // window's close shortcut (an override nobody takes fires it), close nothing. A press of
    // its own would close the window.
    const auto closeFires = [&first](std::uint64_t at, bool flagged) {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier, QString(), flagged);
        override.setTimestamp(at);
        override.ignore();
        QCoreApplication::sendEvent(&first, &override);
        return !override.isAccepted();
    };
    clock += 10'000;
    int closes = 0;
    for (const auto& key : HeldInput::held(clock, 1'500, false, Qt::Key_Escape)) {
        if (key.type == QEvent::KeyPress && closeFires(key.at, key.autoRepeat)) {
            ++closes;
        }
        HeldInput::send(*sharedData().mainWindow, key);
    }
    EXPECT_FALSE(first.keyboardEraser());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(closeFires(clock + 5'000, false)) << "a press of its own closes the window";
    EXPECT_EQ(eraserCount(*series), erasers + 1);
}
