/*
 * Drives the whole viewer window: its grid of cells, thumbnail column, toolbar, key handling,
 * opening of series and undo. The fixture installs a main queue that the tests drain by hand,
 * empties the shared patient tree and opens the window at a fixed size, so that expected frames
 * can be worked out in pixels. Tests then build patients by hand or scan real files, act through
 * the widgets or the controllers, and check state, geometry or painted pixels. Work that a load or
 * an opening puts on the main queue is run by draining it before the results are checked.
 */
#include "CellFixture.h"
#include "ViewerFiles.h"

#include "viewer/GraphicsSlider.h"
#include "viewer/SeriesOpening.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ThumbnailColumn.h"
#include "viewer/ViewerWindows.h"
#include "viewer/ZoomWindowViewController.h"

#include "dicom/PatientInfo.h"
#include "dicom/Series.h"
#include "dicom/Study.h"
#include "dicom/TagNumber.h"
#include "support/TestMainQueue.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoCommand>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// The system's scroll bar setting, as the viewer reads it.
class ScrollerStyle : public QProxyStyle {
public:
    explicit ScrollerStyle(bool overlay) : overlay_(overlay) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the hint for transient scroll bars is answered here; the rest goes to the real
        // style. A transient bar lies over the content, so the thumbnail column needs no extra
        // width for it.
        if (hint == QStyle::SH_ScrollBar_Transient) {
            return overlay_ ? 1 : 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    bool overlay_;
};

// A widget of the viewer window that notes the keys that reach it.
class KeyProbe : public QWidget {
public:
    using QWidget::QWidget;
    // A key that is swallowed on its way leaves no entry, which is how the tests tell a taken
    // arrow from one passed on.
    std::vector<int> keys;

protected:
    // The base class is not called, so the event stays accepted and does not travel on to the
    // parent widgets.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The viewer window as the application makes it, with a patient tree built by hand.
class ViewerWindowTest : public CellTest {
protected:
    // The members are built before this body runs, so the queue exists when it is installed. The
    // tree is emptied at both ends of a test because it is shared by the process, and a patient
    // left over would shift the indexes that addPatient returns.
    ViewerWindowTest() {
        sharedData().imageViewerController = nullptr;
        setMainQueue(queue);
        emptyTree();
    }
    ~ViewerWindowTest() override { emptyTree(); }

    // A loaded thumbnail holds its series: the tree lets go of its thumbnails first, as the
    // application's does, and they go once the lock is released.
    static void emptyTree() {
        // Declared before the lock and therefore destroyed after it: moving the thumbnails here
        // keeps their destructors from running while the patient mutex is held.
        std::vector<std::shared_ptr<SeriesThumbnail>> views;
        const std::lock_guard lock(sharedData().patientMutex);
        for (const auto& patient : sharedData().patientInfo) {
            for (const auto& study : patient->StudyList) {
                for (const auto& series : study->SeriesList) {
                    views.push_back(std::move(series->thumbView));
                }
            }
        }
        sharedData().patientInfo.clear();
    }

    // Shows, styles, sizes and lays out the window. It can be called again in the same test, to
    // change the scroll bar setting or to bring a closed window back.
    ImageViewerController& open(bool overlay = true, QSize size = {1000, 700}) {
        ImageViewerController& window = *ViewerWindows::imageViewer();
        window.showWindow();
        // The window lets go of the old style before it goes.
        auto next = std::make_unique<ScrollerStyle>(overlay);
        window.imageWindow->setStyle(next.get());
        style = std::move(next);
        window.imageWindow->resize(size);
        window.layoutViewers();
        return window;
    }

    // A widget's frame y-up in the viewer's container.
    static QRectF frameUp(const QWidget& widget) {
        // Qt counts y downwards from the top; the expected frames count upwards from the bottom.
        // In a container 700 high, a cell at y 79 with height 621 becomes y 700 - 79 - 621 = 0,
        // and the toolbar at y 0 with height 79 becomes y 621.
        const QRect frame = widget.geometry();
        const int height = widget.parentWidget()->height();
        return {double(frame.x()), double(height - frame.y() - frame.height()), double(frame.width()),
                double(frame.height())};
    }

    // A patient with studies of series; each series' list thumbnail is ready (true),
    // unreadable (false) or loading (absent).
    static std::int64_t addPatient(const std::string& name,
                                   const std::vector<std::vector<std::optional<bool>>>& studies,
                                   const std::string& description = "DESC") {
        auto patient = std::make_shared<PatientInfo>();
        patient->Name = name;
        std::int64_t index = 0;
        {
            const std::lock_guard lock(sharedData().patientMutex);
            // The size before the patient is added is the index it will get. The lock is released
            // in between, so this holds only while nothing else adds patients.
            index = static_cast<std::int64_t>(sharedData().patientInfo.size());
        }
        // Numbers run on through all studies of the patient: {{true, false}, {true, true, true}}
        // gives descriptions 1 to 5. A gap in the captions therefore shows which series was left
        // out. Numbers start again for the next patient, so series UIDs repeat between patients.
        int number = 0;
        for (const auto& study : studies) {
            auto record = std::make_shared<Study>();
            for (const auto& ready : study) {
                auto series = std::make_shared<Series>("1.2." + std::to_string(++number), "CT");
                auto file = std::make_shared<ImgFile>();
                // Series Description, the text expected in the caption below the modality.
                TagInfo tag(0x0008, 0x103E, 0, 0, 0, 0, 0, 0);
                tag.stringValue = description + std::to_string(number);
                file->tagList.push_back(tag);
                series->FileList.push_back(file);
                auto view = std::make_shared<GraphicsView>(QRect(0, 0, 100, 100));
                // Set directly instead of loading an image; the thumbnail has a state but no
                // pixels.
                view->imageToDraw = ready;
                view->patientIndex = index;
                series->thumbView = view;
                record->SeriesList.push_back(series);
            }
            patient->StudyList.push_back(record);
        }
        const std::lock_guard lock(sharedData().patientMutex);
        sharedData().patientInfo.push_back(patient);
        return index;
    }

    // Reads the first label found in each thumbnail, in the column's order. A thumbnail without a
    // label would crash here, so the column has to give each one its caption.
    static QStringList captions(const ThumbnailColumn& column) {
        QStringList texts;
        for (const auto& thumbnail : column.thumbnails) {
            texts << thumbnail->findChild<QLabel*>()->text();
        }
        return texts;
    }

    std::shared_ptr<TestMainQueue> queue = std::make_shared<TestMainQueue>();
    // Declared before the windows: the viewer uses it until it goes.
    std::unique_ptr<ScrollerStyle> style;
    ViewerWindows windows;
};

// Expected cell sizes come from what the column and toolbar leave free. In a window of 1000 by
// 700, a column of 100 and a toolbar of 79 leave 900 by 621: two columns of 450, or four of 225
// and two rows of 310.5. A scroll bar that takes its own space widens the column to 115, so two
// columns get 885 / 2 = 442.5.
TEST_F(ViewerWindowTest, GridColumnAndToolbarFollowTheWindowAndTheGridSize) {
    const struct {
        bool overlay;
        double columns;
        double rows;
        double left;
        double cellW;
        double cellH;
    } cases[] = {
        {true, 2, 1, 100, 450, 621},
        {false, 2, 1, 115, 442.5, 621},
        {true, 4, 2, 100, 225, 310.5},
        {false, 4, 2, 115, 221.25, 310.5},
    };
    for (const auto& c : cases) {
        ImageViewerController& window = open(c.overlay);
        window.columns = c.columns;
        window.rows = c.rows;
        window.layoutViewers();
        SCOPED_TRACE(testing::Message() << c.overlay << " " << c.columns << "x" << c.rows);
        ASSERT_EQ(window.imageViewers.size(), 8U);
        for (int i = 0; i < 8; ++i) {
            // A cell keeps its place in rows of four whatever grid is shown, so a smaller grid
            // pushes cells out of the window rather than rearranging them. At 2 by 1, cell 2
            // starts at x 100 + 2 * 450 = 1000, just past the right edge, and cell 4 at y -621,
            // below the bottom.
            const QRectF expected(c.left + c.cellW * (i % 4), c.cellH * (c.rows - 1 - i / 4), c.cellW, c.cellH);
            const QRectF frame = frameUp(*window.imageViewers[static_cast<std::size_t>(i)]);
            // Widgets sit on whole pixels while sizes such as 442.5 do not, hence the tolerance of
            // one.
            EXPECT_NEAR(frame.x(), expected.x(), 1) << i;
            EXPECT_NEAR(frame.y(), expected.y(), 1) << i;
            EXPECT_NEAR(frame.width(), expected.width(), 1) << i;
            EXPECT_NEAR(frame.height(), expected.height(), 1) << i;
            // Compares the centre rather than the whole frame, so rounding at the edges cannot
            // change the answer.
            const bool inside = i % 4 < c.columns && i / 4 < c.rows;
            EXPECT_EQ(QRectF(0, 0, 1000, 700).contains(frame.center()), inside) << i;
        }
        // The toolbar keeps inside the window at every layout.
        EXPECT_EQ(frameUp(*window.toolbarController), QRectF(c.left, 621, 1000 - c.left, 79));
        EXPECT_EQ(window.thumbnailColumn->thumbScrollView->width(), static_cast<int>(c.left));
    }

    ImageViewerController& window = open(true, {800, 500});
    window.columns = 2;
    window.rows = 1;
    window.layoutViewers();
    // (800 - 100) / 2 = 350 wide and 500 - 79 = 421 high; the second cell starts at 100 + 350.
    EXPECT_EQ(frameUp(*window.imageViewers[1]), QRectF(450, 0, 350, 421));
    EXPECT_EQ(frameUp(*window.toolbarController), QRectF(100, 421, 700, 79));
    // Overlays and slider in the cell, y-down: zoom 20 up from the bottom, slice flush with
    // the top and 2 in from the right edge, slider 2 up from the bottom; so again after a
    // resize and after a grid stepper, each a new layout.
    const auto expectOverlays = [](const GraphicsView& cell) {
        const int bw = cell.width();
        const int bh = cell.height();
        // The bottom edge lies at bh - 99 + 79 = bh - 20.
        EXPECT_EQ(cell.zoomWindowController->zoomPercentText->parentWidget()->geometry(),
                  QRect(2, bh - 99, bw - 4, 79));
        const QWidget& slice = *cell.sliceInfoController->sliceInfoText->parentWidget();
        // QRect's right is the last column inside it, one less than x plus width: bw - 3 means
        // that two columns of the cell stay free.
        EXPECT_EQ(slice.geometry().topRight(), QPoint(bw - 3, 0));
        EXPECT_EQ(slice.size(), QSize(240, 80)) << "the form's size";
        EXPECT_EQ(cell.slider->geometry(), QRect(0, bh - 18, bw, 16));
    };
    EXPECT_EQ(window.imageViewers[1]->size(), QSize(350, 421));
    expectOverlays(*window.imageViewers[1]);
    // No call to layoutViewers follows: the resize itself has to bring the new layout, here (900 -
    // 100) / 2 = 400 by 600 - 79 = 521.
    window.imageWindow->resize(900, 600);
    EXPECT_EQ(window.imageViewers[1]->size(), QSize(400, 521));
    expectOverlays(*window.imageViewers[1]);
    // Goes from one row to two, which brings cell 4, the first of the second row, into view.
    window.toolbarController->rowsStepper->setValue(1);
    expectOverlays(*window.imageViewers[4]);
}

TEST_F(ViewerWindowTest, ColumnHangsFromTheTopAsHighAsItsThumbnails) {
    const auto patient = addPatient("HIGH^THREE", {{true, true, true}});
    ImageViewerController& window = open(true, {1000, 700});
    window.patientIndex = patient;
    window.loadPatientThumbnails();
    const auto& column = *window.thumbnailColumn->thumbScrollView;
    // Three thumbnails of 100 make 300, hung from the top of 700, so the lower edge is at 400. In
    // the window of 250 below, the column is cut to the window's height, and it grows back
    // afterwards.
    EXPECT_EQ(frameUp(column), QRectF(0, 400, 100, 300));
    window.imageWindow->resize(1000, 250);
    window.layoutViewers();
    EXPECT_EQ(frameUp(column), QRectF(0, 0, 100, 250));
    window.imageWindow->resize(1000, 700);
    window.layoutViewers();
    EXPECT_EQ(frameUp(column), QRectF(0, 400, 100, 300));
}

TEST_F(ViewerWindowTest, ColumnShowsTheReadySeriesOfThePatientInOrder) {
    // The patients are all added before the window opens; the test then switches between them by
    // index, and each load has to replace what the one before it left.
    const auto five = addPatient("FIVE^SERIES", {{true, true}, {true, true, true}});
    const auto gap = addPatient("ONE^BAD", {{true, false}, {true, true, true}});
    const auto twelve = addPatient("TWELVE^SERIES", {std::vector<std::optional<bool>>(12, true)});
    const auto loading = addPatient("ALL^LOADING", {{std::nullopt, std::nullopt}});
    const auto padded = addPatient("PAD^DED", {{true}}, "HEAD ");
    ImageViewerController& window = open(true, {1000, 700});
    ThumbnailColumn& column = *window.thumbnailColumn;

    window.patientIndex = five;
    window.loadPatientThumbnails();
    ASSERT_EQ(column.thumbnails.size(), 5U);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(column.thumbnails[k]->geometry(), QRect(0, static_cast<int>(k) * 100, 100, 100));
        EXPECT_EQ(column.thumbnails[k]->viewMode, GraphicsView::viewModes::viewerthumb);
        EXPECT_EQ(column.thumbnails[k]->patientIndex, five);
    }
    EXPECT_EQ(captions(column).front(), QStringLiteral("CT\nDESC1"));
    EXPECT_EQ(window.imageWindow->windowTitle(), QStringLiteral("FIVE^SERIES"));
    EXPECT_EQ(frameUp(*column.thumbScrollView), QRectF(0, 200, 100, 500));

    // Another patient replaces every thumbnail; an unreadable one leaves no gap.
    std::vector<QPointer<GraphicsView>> old = column.thumbnails;
    window.patientIndex = gap;
    window.loadPatientThumbnails();
    // A QPointer turns null when its widget is deleted, so this shows that the old thumbnails are
    // gone and not merely hidden.
    for (const auto& thumbnail : old) {
        EXPECT_TRUE(thumbnail.isNull());
    }
    // Series 2 is the unreadable one. The four others close up, so the document is 400 high and
    // not 500.
    EXPECT_EQ(captions(column), (QStringList{"CT\nDESC1", "CT\nDESC3", "CT\nDESC4", "CT\nDESC5"}));
    EXPECT_EQ(column.thumbDocument->height(), 400);

    window.patientIndex = twelve;
    window.loadPatientThumbnails();
    EXPECT_EQ(column.thumbDocument->height(), 1200);
    // Twelve thumbnails need 1200, more than the window has: the scroll area stops at 700 and the
    // rest is reached by scrolling, starting from the top.
    EXPECT_EQ(frameUp(*column.thumbScrollView), QRectF(0, 0, 100, 700));
    EXPECT_EQ(column.thumbScrollView->verticalScrollBar()->value(), 0);

    window.patientIndex = loading;
    window.loadPatientThumbnails();
    // Thumbnails that are still loading are left out like unreadable ones, yet the title already
    // names the patient.
    EXPECT_TRUE(column.thumbnails.empty());
    EXPECT_EQ(column.thumbDocument->height(), 0);
    EXPECT_EQ(window.imageWindow->windowTitle(), QStringLiteral("ALL^LOADING"));

    window.patientIndex = padded;
    window.loadPatientThumbnails();
    // The space inside the description survives into the caption.
    EXPECT_EQ(captions(column), (QStringList{"CT\nHEAD 1"}));

    // No patient: the column empties, the title stays.
    window.patientIndex = -1;
    window.loadPatientThumbnails();
    EXPECT_TRUE(column.thumbnails.empty());
    EXPECT_EQ(window.imageWindow->windowTitle(), QStringLiteral("PAD^DED"));
}

// The wheel over a column thumbnail scrolls the column: the thumbnail passes it on. The event
// is marked as the window system's and handed to notify (sendEvent would unmark it): Qt takes
// a wheel event on to the parents only then.
TEST_F(ViewerWindowTest, WheelOverAThumbnailScrollsTheColumn) {
    const auto twelve = addPatient("TWELVE^SERIES", {std::vector<std::optional<bool>>(12, true)});
    ImageViewerController& window = open(true, {1000, 700});
    window.patientIndex = twelve;
    window.loadPatientThumbnails();
    ThumbnailColumn& column = *window.thumbnailColumn;
    const QScrollBar& bar = *column.thumbScrollView->verticalScrollBar();
    // 1200 of thumbnails less the 700 in view. Without this room to scroll, the checks below would
    // prove nothing.
    ASSERT_EQ(bar.maximum(), 500);
    const auto wheelOver = [](GraphicsView& thumbnail, QPoint angle) {
        const QPointF at(50, 50);
        // The empty point is the pixel delta, so only the angle counts; 120 is one notch of an
        // ordinary wheel.
        QWheelEvent event(at, thumbnail.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(&thumbnail, &event);
    };

    // A notch towards the user moves the thumbnails up; one away brings them back.
    wheelOver(*column.thumbnails[1], {0, -120});
    // The distance of a notch depends on the system's settings, so it is read from the bar and not
    // assumed.
    const int scrolled = bar.value();
    EXPECT_GT(scrolled, 0);
    // The second thumbnail starts at y 100 and has to move by exactly what the bar reports.
    EXPECT_EQ(column.thumbnails[1]->mapTo(column.thumbScrollView, QPoint(0, 0)).y(), 100 - scrolled);
    wheelOver(*column.thumbnails[1], {0, 120});
    EXPECT_EQ(bar.value(), 0);
}

// The copy starts at 100 and grows by 2 a step while it still fits the cell's shorter side. For
// 300 that is (300 - 100) / 2 = 100 steps, the last at 100 + 2 * 99 = 298. For 250 it is 75 steps
// ending at 248, and a side of 101 leaves no room for a step.
TEST(SeriesOpeningFlyIn, CopyGrowsInsideTheLargestCentredSquare) {
    const struct {
        QRectF cell;
        std::int64_t steps;
        double lastSize;
    } cases[] = {
        {{0, 0, 400, 300}, 100, 298},
        {{0, 0, 250, 250}, 75, 248},
        {{0, 0, 150, 101}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto flyIn = SeriesOpening::flyInFor(c.cell);
        EXPECT_EQ(flyIn.steps, c.steps);
        const QPointF centre = c.cell.center();
        // Each step is checked against the square's limits, since a copy that is off centre could
        // leave it midway even if its last size is right.
        for (std::int64_t i = 0; i < flyIn.steps; ++i) {
            const QRectF frame = SeriesOpening::flyInStep(flyIn, centre, i);
            EXPECT_EQ(frame.width(), 100 + 2 * i);
            EXPECT_GE(frame.left(), flyIn.minX);
            EXPECT_LE(frame.right(), flyIn.maxX);
            EXPECT_GE(frame.top(), flyIn.minY);
            EXPECT_LE(frame.bottom(), flyIn.maxY);
        }
        // With no steps, the index of the last one would be -1.
        if (flyIn.steps > 0) {
            EXPECT_EQ(SeriesOpening::flyInStep(flyIn, centre, flyIn.steps - 1).width(), c.lastSize);
        }
    }
    const auto square = SeriesOpening::flyInFor({0, 0, 400, 300});
    // The square of 300 is centred in the width of 400, so 50 is left at each side. The spinner's
    // origin is counted from the square and not from the cell: 300 / 2 - 16 = 134.
    EXPECT_EQ(square.minX, 50);
    EXPECT_EQ(square.maxX, 350);
    EXPECT_EQ(SeriesOpening::spinnerOrigin(square), QPointF(134, 134));
}

// Two groups each hold one choice: window or zoom for the right mouse button, and move, stack or
// erase for the left. The single and multiple erasers form a third. Each choice has to clear the
// others of its own group and leave the other groups alone.
TEST_F(ViewerWindowTest, ToolbarStartsOnWindowMoveSingleAndSyncAndKeepsItsGroups) {
    ImageViewerController& window = open();
    ImageToolbarController& bar = *window.toolbarController;
    EXPECT_TRUE(bar.windowButton->isChecked());
    EXPECT_TRUE(bar.moveButton->isChecked());
    EXPECT_FALSE(bar.zoomButton->isChecked());
    EXPECT_FALSE(bar.stackButton->isChecked());
    EXPECT_FALSE(bar.eraseButton->isChecked());
    EXPECT_TRUE(bar.singleEraseButton->isChecked());
    EXPECT_FALSE(bar.multiEraseButton->isChecked());
    EXPECT_TRUE(bar.syncButton->isChecked());
    EXPECT_EQ(ImageToolbarController::iconName(*bar.syncButton), QStringLiteral("syncIcon"));
    EXPECT_EQ(bar.syncButton->text(), QStringLiteral("Sync"));
    EXPECT_EQ(bar.columnsValue->text(), QStringLiteral("2.0"));
    EXPECT_EQ(bar.rowsValue->text(), QStringLiteral("1.0"));
    EXPECT_EQ(bar.palette().color(QPalette::Window), QColor(Qt::white));

    using Action = ImageToolbarController::buttonActions;
    bar.windowButton->click();  // already on: stays on
    EXPECT_TRUE(bar.windowButton->isChecked());
    EXPECT_EQ(bar.rightButtonAction, Action::window);
    bar.zoomButton->click();
    EXPECT_EQ(bar.rightButtonAction, Action::zoom);
    EXPECT_FALSE(bar.windowButton->isChecked());
    bar.eraseButton->click();
    EXPECT_EQ(bar.leftButtonAction, Action::erase);
    EXPECT_FALSE(bar.moveButton->isChecked());
    EXPECT_FALSE(bar.stackButton->isChecked());
    // Choosing an action for the left button leaves the right button's choice standing.
    EXPECT_TRUE(bar.zoomButton->isChecked());
    bar.stackButton->click();
    EXPECT_EQ(bar.leftButtonAction, Action::stack);
    EXPECT_FALSE(bar.eraseButton->isChecked());
    bar.moveButton->click();
    EXPECT_EQ(bar.leftButtonAction, Action::move);
    EXPECT_FALSE(bar.stackButton->isChecked());
    bar.multiEraseButton->click();
    EXPECT_EQ(bar.eraseMethod, EraseMode::multi);
    EXPECT_FALSE(bar.singleEraseButton->isChecked());
    bar.singleEraseButton->click();
    EXPECT_EQ(bar.eraseMethod, EraseMode::single);

    // Sync is a switch of its own: the state, the icon and the text have to change together, and a
    // second click brings all three back.
    bar.syncButton->click();
    EXPECT_EQ(bar.scrollMethod, ImageToolbarController::syncScroll::unsync);
    EXPECT_EQ(ImageToolbarController::iconName(*bar.syncButton), QStringLiteral("unsyncIcon"));
    EXPECT_EQ(bar.syncButton->text(), QStringLiteral("Unsync"));
    bar.syncButton->click();
    EXPECT_EQ(bar.scrollMethod, ImageToolbarController::syncScroll::sync);
    EXPECT_EQ(ImageToolbarController::iconName(*bar.syncButton), QStringLiteral("syncIcon"));
    EXPECT_EQ(bar.syncButton->text(), QStringLiteral("Sync"));
}

// A screen reader's Toggle sets a button's state without a click: the choices follow the state.
TEST_F(ViewerWindowTest, ToolbarChoicesFollowAScreenReadersToggleAsAClick) {
    ImageViewerController& window = open();
    ImageToolbarController& bar = *window.toolbarController;
    const auto toggle = [](QToolButton* button) {
        // The assertion returns from this lambda only; the test goes on with the checks after it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(face && face->actionInterface());
        // Calls the accessible action directly, so no mouse event or click comes first. A toolbar
        // that listened to clicks alone would miss the change.
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    using Action = ImageToolbarController::buttonActions;
    // Toggling the checked button of a group must not leave the group without a choice.
    toggle(bar.windowButton);  // the chosen one stays chosen
    EXPECT_TRUE(bar.windowButton->isChecked());
    EXPECT_EQ(bar.rightButtonAction, Action::window);
    toggle(bar.zoomButton);
    EXPECT_EQ(bar.rightButtonAction, Action::zoom);
    EXPECT_FALSE(bar.windowButton->isChecked());
    toggle(bar.eraseButton);
    EXPECT_EQ(bar.leftButtonAction, Action::erase);
    EXPECT_FALSE(bar.moveButton->isChecked());
    toggle(bar.multiEraseButton);
    EXPECT_EQ(bar.eraseMethod, EraseMode::multi);
    EXPECT_FALSE(bar.singleEraseButton->isChecked());
    toggle(bar.syncButton);
    EXPECT_EQ(bar.scrollMethod, ImageToolbarController::syncScroll::unsync);
    EXPECT_EQ(bar.syncButton->text(), QStringLiteral("Unsync"));
}

TEST_F(ViewerWindowTest, GridSteppersStopAtTheirLimitsAndLayOutAgain) {
    ImageViewerController& window = open();
    ImageToolbarController& bar = *window.toolbarController;
    // From 2 columns the steps give 3, then 4, and the third is stopped by the limit. The stepper
    // falls back to 0 each time, so its value is a direction and not a count, and setting 1 again
    // is a change again.
    for (int click = 0; click < 3; ++click) {
        bar.columnsStepper->setValue(1);
        EXPECT_EQ(bar.columnsStepper->value(), 0);
    }
    EXPECT_EQ(window.columns, 4.0);
    EXPECT_EQ(bar.columnsValue->text(), QStringLiteral("4.0"));
    // Four columns share 900, so the last starts at 100 + 3 * 225 = 775.
    EXPECT_NEAR(frameUp(*window.imageViewers[3]).x(), 100 + 3 * 225, 1);
    // One row is already the lowest, so a step down changes nothing; of the two steps up that
    // follow, only the first has an effect.
    bar.rowsStepper->setValue(-1);
    EXPECT_EQ(window.rows, 1.0);
    EXPECT_EQ(bar.rowsValue->text(), QStringLiteral("1.0"));
    bar.rowsStepper->setValue(1);
    bar.rowsStepper->setValue(1);
    EXPECT_EQ(window.rows, 2.0);
    EXPECT_EQ(bar.rowsValue->text(), QStringLiteral("2.0"));
    // Counted from the bottom, the second row lies at 0 and the first above it at 310.5.
    EXPECT_NEAR(frameUp(*window.imageViewers[4]).y(), 0, 1);
    EXPECT_NEAR(frameUp(*window.imageViewers[0]).y(), 310.5, 1);
}

TEST_F(ViewerWindowTest, ResetRestoresOnlyTheSelectedCell) {
    ImageViewerController& window = open();
    GraphicsView& selected = *window.imageViewers[0];
    GraphicsView& other = *window.imageViewers[1];
    selected.zoomLevel = 300;
    other.zoomLevel = 300;
    // Comes before the test selects a cell: reset must then change none, even though both are
    // zoomed.
    window.toolbarController->resetClick();
    EXPECT_EQ(selected.zoomLevel, 300);
    window.selectedImageBox->gv = &selected;
    window.toolbarController->resetClick();
    EXPECT_EQ(selected.zoomLevel, 100);
    EXPECT_EQ(other.zoomLevel, 300);
}

TEST_F(ViewerWindowTest, ArrowKeysStepTheSelectedCellWhileTheViewerIsActiveAndNoControlHasTheFocus) {
    ImageViewerController& window = open();
    GraphicsView& cell = *window.imageViewers[0];
    cell.viewMode = GraphicsView::viewModes::full;
    // Instance numbers with gaps, so that shownSeq tells the image's own number from its position
    // in the stack.
    fill(cell, std::make_shared<Series>("1.2.3", "CT"), {3, 5, 9});
    auto* probe = new KeyProbe(window.graphicsView);  // owned by the container
    probe->show();
    window.imageWindow->activateWindow();
    // Activation is up to the window system and may come later; keys sent before it would meet an
    // inactive viewer.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
    // The image has the focus; the keys are sent past it, to a widget that takes none.
    cell.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &cell);
    window.selectedImageBox->gv = nullptr;

    // No selection: arrows are swallowed, letters pass.
    QTest::keyClick(probe, Qt::Key_Right);
    // The arrow sent just before leaves no trace in the probe, while the letter does: without a
    // selection the arrows are still taken, but step nothing.
    QTest::keyClick(probe, Qt::Key_A);
    EXPECT_EQ(probe->keys, (std::vector<int>{Qt::Key_A}));
    EXPECT_EQ(shownSeq(cell), 3);

    window.selectedImageBox->gv = &cell;
    QTest::keyClick(probe, Qt::Key_Right);
    EXPECT_EQ(shownSeq(cell), 5);
    // Right and Down both go forward, Left and Up both go back.
    QTest::keyClick(probe, Qt::Key_Down);
    EXPECT_EQ(shownSeq(cell), 9);
    QTest::keyClick(probe, Qt::Key_Right);  // the last image: still taken
    EXPECT_EQ(shownSeq(cell), 9);
    QTest::keyClick(probe, Qt::Key_Left);
    EXPECT_EQ(shownSeq(cell), 5);
    QTest::keyClick(probe, Qt::Key_Up);
    EXPECT_EQ(shownSeq(cell), 3);
    // Still the one letter: none of the arrows sent since, not even the one at the last image,
    // reached the probe.
    EXPECT_EQ(probe->keys, (std::vector<int>{Qt::Key_A}));

    // A control with the focus keeps its arrows; the focused cell steps.
    probe->setFocusPolicy(Qt::StrongFocus);
    probe->setFocus();
    // The cell is still the selected one, yet the probe gets the arrow because it now has the
    // focus.
    QTest::keyClick(probe, Qt::Key_Right);
    EXPECT_EQ(probe->keys, (std::vector<int>{Qt::Key_A, Qt::Key_Right}));
    EXPECT_EQ(shownSeq(cell), 3);
    window.toolbarController->zoomButton->setFocus();
    QTest::keyClick(window.toolbarController->zoomButton, Qt::Key_Left);
    // The arrow must not step the image, nor move the choice from window to zoom beside it.
    EXPECT_EQ(window.toolbarController->rightButtonAction, ImageToolbarController::buttonActions::window);
    EXPECT_EQ(shownSeq(cell), 3);
    cell.setFocus();
    QTest::keyClick(&cell, Qt::Key_Right);
    EXPECT_EQ(shownSeq(cell), 5);
    // Steps back to image 3, the number expected after the other window has had its key.
    QTest::keyClick(&cell, Qt::Key_Left);
    probe->keys.clear();

    // Another window active: the keys are its own.
    KeyProbe other;
    // A top-level window of its own, so its keys come through the same application but must not be
    // taken for the viewer.
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_Right);
    EXPECT_EQ(other.keys, (std::vector<int>{Qt::Key_Right}));
    EXPECT_EQ(shownSeq(cell), 3);
}

TEST_F(ViewerWindowTest, OpeningEmptiesEveryCellAndTheirOldStepsDoNothing) {
    const auto patient = addPatient("FIRST^ONE", {{true}});
    ImageViewerController& window = open();
    GraphicsView& cell = *window.imageViewers[1];
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, std::make_shared<Series>("1.2.3", "CT"), {200, 201});
    cell.sliceInfoController->updateSliceInfo(200, 201, "CT", std::nullopt, "OLD");
    // In the container's coordinates, as the picture grabbed from the container needs.
    const QPoint inside = cell.geometry().center();
    // The cell has to show something first, or the black expected at the end would prove nothing.
    ASSERT_NE(window.graphicsView->grab().toImage().pixelColor(inside), QColor(Qt::black));
    // A step the cell's last load left queued.
    bool oldStepRan = false;
    // Stands in for a load's queued step: it notes the generation when it is queued and acts only
    // if the cell still has the same one. Opening a series has to change the generation, or steps
    // of the old load would write into the emptied cell.
    const auto generation = cell.loadGeneration.load();
    mainQueue().async([&cell, &oldStepRan, generation] {
        if (cell.loadGeneration == generation) {
            oldStepRan = true;
        }
    });

    // The lambda releases the mutex before openViewer is called. The bare reference stays valid
    // because the tree keeps the thumbnail.
    GraphicsView& thumbnail = *[] {
        const std::lock_guard lock(sharedData().patientMutex);
        return dynamic_cast<GraphicsView*>(
            sharedData().patientInfo.back()->StudyList[0]->SeriesList[0]->thumbView.get());
    }();
    const auto opened = SeriesOpening::openViewer(thumbnail);
    ASSERT_TRUE(opened);
    // The opening answers with the cell the series is meant for, the first one, and the centre of
    // its frame as the place to fly to.
    EXPECT_EQ(opened->first, window.imageViewers[0].data());
    EXPECT_EQ(opened->second, window.cellFrame(0).center());
    EXPECT_EQ(window.patientIndex, patient);
    ASSERT_TRUE(thumbnail.draggingThumb);
    EXPECT_EQ(thumbnail.draggingThumb->viewMode, GraphicsView::viewModes::dragthumb);
    EXPECT_EQ(thumbnail.draggingThumb->parentWidget(), window.graphicsView.data());
    // Runs the step queued above, which now finds another generation and does nothing.
    queue->drain();
    EXPECT_FALSE(oldStepRan);
    for (const auto& each : window.imageViewers) {
        EXPECT_EQ(each->viewMode, GraphicsView::viewModes::none);
        EXPECT_FALSE(each->imageToDraw.load());
        EXPECT_FALSE(each->patientIndex);
        EXPECT_EQ(each->currentSeq, 0);
    }
    EXPECT_TRUE(cell.sliceInfoController->sliceInfoText->text().isEmpty());
    // The emptied cell draws nothing of its old image: the container's black shows.
    EXPECT_EQ(window.graphicsView->grab().toImage().pixelColor(inside), QColor(Qt::black));
}

// What a cell holds of the series it showed.
struct Held {
    // The largest size among the cell's stacks, so 0 means that all of them are empty and not just
    // the one being shown.
    std::size_t images = 0;
    bool shownBitmap = false;
    bool series = false;
};

Held heldBy(GraphicsView& cell) {
    // The stacks are read together under the cell's lock, so the numbers belong to one moment.
    const std::lock_guard lock(cell.stackLock);
    const std::size_t images = std::max({cell.imageStack.size(), cell.rawImageStack.size(), cell.sequenceList.size(),
                                         cell.positionStack.size(), cell.imageRefStack.size()});
    return {images, !cell.pixelData.empty(), cell.series != nullptr};
}

// Every way a cell is emptied lets go of the series' images, the series and the news of its
// filing: the series is held by the tree alone again. A series shown afterwards still loads,
// steps and takes an eraser.
TEST_F(ViewerWindowTest, AnEmptiedCellAndAClosedViewerHoldNoImage) {
    const std::vector<std::pair<std::string, std::function<void(ImageViewerController&)>>> roads = {
        {"reset", [](ImageViewerController&) { ViewerWindows::emptyViewers(); }},
        {"another patient",
         [](ImageViewerController&) {
             const auto other = addPatient("OTHER^ONE", {{true}});
             std::shared_ptr<SeriesThumbnail> thumbnail;
             {
                 // A shared pointer is copied out under the lock, so the thumbnail stays alive
                 // while openViewer runs without the mutex.
                 const std::lock_guard lock(sharedData().patientMutex);
                 thumbnail = sharedData().patientInfo[static_cast<std::size_t>(other)]->StudyList[0]->SeriesList[0]->thumbView;
             }
             ASSERT_TRUE(SeriesOpening::openViewer(dynamic_cast<GraphicsView&>(*thumbnail)));
         }},
        {"closed", [](ImageViewerController& window) { window.imageWindow->close(); }},
    };
    TempFolder folder;
    std::vector<std::filesystem::path> files;
    for (const std::int64_t seq : {1, 2, 3}) {
        ViewerImage image;
        image.name = "let" + std::to_string(seq);
        image.instance = seq;
        files.push_back(ViewerFiles::make(folder, image));
    }
    for (const auto& [road, empty] : roads) {
        ViewerFiles::scan(files);
        const auto series = ViewerFiles::firstSeries();
        // The baseline: the tree's references and this test's own, counted before a cell has the
        // series. Any holder the cell leaves behind makes the later count higher.
        const long treeOnly = series.use_count();
        ImageViewerController& window = open();
        GraphicsView& cell = *window.imageViewers[0];
        const auto show = [&] {
            cell.viewMode = GraphicsView::viewModes::full;
            cell.loadSeries(series, nullptr);
            // The load finishes through the main queue, so without draining it the stacks could
            // still be empty here.
            queue->drain();
        };
        show();
        ASSERT_EQ(heldBy(cell).images, 3u) << road;
        EXPECT_GT(series.use_count(), treeOnly) << road;

        empty(window);
        // Lets steps queued before the emptying run out; they too may hold the series.
        queue->drain();
        for (const auto& each : window.imageViewers) {
            const Held held = heldBy(*each);
            EXPECT_EQ(held.images, 0u) << road;
            EXPECT_FALSE(held.shownBitmap) << road;
            EXPECT_FALSE(held.series) << road;
        }
        EXPECT_EQ(series.use_count(), treeOnly) << road;
        // Nobody listens to the series' filing any more.
        series->filed->notify();
        // A listener that was left behind would have put a step on the queue.
        EXPECT_FALSE(queue->runOne()) << road;

        // Shown again, it loads, steps and takes an eraser as before.
        open();
        // After the road that closes the window, the open just before this brings it back; on the
        // others it only lays it out again.
        show();
        cell.grab();
        // Steps from image 1 to image 2, so that the eraser below must land on the second file and
        // not on the one shown after loading.
        cell.changeImage(false, -1);
        EXPECT_EQ(shownSeq(cell), 2) << road;
        window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::erase;
        window.toolbarController->eraseMethod = EraseMode::single;
        const QPointF centre = QRectF(cell.rect()).center();
        // A square of 60 around the cell's centre, where the image lies.
        MouseDrag::drag(cell, centre - QPointF(30, 30), centre + QPointF(30, 30));
        ASSERT_EQ(series->erasers.size(), 1u) << road;
        ASSERT_TRUE(series->erasers.front().image) << road;
        EXPECT_EQ(series->erasers.front().image->file.filename(), files[1].filename()) << road;
        // The roads share one window, so the tool, the cells and the tree are put back before the
        // next one scans its files and takes its baseline.
        window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::move;
        ViewerWindows::emptyViewers();
        emptyTree();
    }
}

TEST_F(ViewerWindowTest, ShowWaitsForTheOldLoadFromTheEventLoopAndANewerShowWins) {
    addPatient("WAIT^ING", {{true, true}});
    ImageViewerController& window = open();
    GraphicsView& cell = *window.imageViewers[1];
    auto first = std::make_unique<GraphicsView>(window.graphicsView);
    auto second = std::make_unique<GraphicsView>(window.graphicsView);
    first->draggingThumb = new GraphicsView(window.graphicsView);   // owned by the container
    second->draggingThumb = new GraphicsView(window.graphicsView);  // owned by the container
    // An old load that has not stopped yet.
    cell.loading = true;
    SeriesOpening::showSeries(*first, cell, {600, 300});
    EXPECT_TRUE(cell.cancel);
    EXPECT_EQ(cell.viewMode, GraphicsView::viewModes::none);
    // The event loop runs meanwhile.
    bool timerFired = false;
    QTimer::singleShot(20, [&timerFired] { timerFired = true; });
    // qWait keeps the event loop running. A showSeries that blocked until the load stopped would
    // never return, as nothing else clears the flag.
    QTest::qWait(250);
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(cell.viewMode, GraphicsView::viewModes::none);

    SeriesOpening::showSeries(*second, cell, {600, 300});
    // Clears both flags as a load that has stopped would; the next poll can then go on.
    cell.loading = false;
    cell.cancel = false;
    QTest::qWait(250);
    EXPECT_EQ(cell.viewMode, GraphicsView::viewModes::full);
    // Only the later request got as far as its spinner; the earlier one had to give up although
    // the cell became free for both.
    EXPECT_FALSE(first->activityView);
    EXPECT_TRUE(second->activityView);
    EXPECT_EQ(window.selectedImageBox->gv, &cell);

    // An old load that never stops: after 20 polls the copy goes and the cell stays.
    GraphicsView& stuck = *window.imageViewers[0];
    stuck.loading = true;
    SeriesOpening::showSeries(*first, stuck, {300, 300});
    // Has to outlast all 20 polls, which allows about 115 ms for each. A longer interval between
    // polls needs a longer wait here.
    QTest::qWait(2300);
    EXPECT_FALSE(first->draggingThumb);
    EXPECT_EQ(stuck.viewMode, GraphicsView::viewModes::none);
    // Leaves no cell marked as busy when the window is taken down.
    stuck.loading = false;
    stuck.cancel = false;
}

}  // namespace

namespace {

// The grey level the window system shows of a widget at a point: what the widget last
// painted, not what it would paint now.
int shownGrey(QWidget& widget, QPoint at) {
    // Lets paints that are already requested reach the screen. A view that was never told to
    // repaint still shows its old pixel, and that is the failure this looks for.
    QCoreApplication::processEvents();
    QWidget& window = *widget.window();
    const QPoint inWindow = widget.mapTo(&window, at);
    // Reads one pixel from the screen. Grabbing the widget instead would paint it afresh and hide
    // a missing update.
    return qGray(window.screen()->grabWindow(window.winId(), inWindow.x(), inWindow.y(), 1, 1).toImage().pixel(0, 0));
}

// An eraser drawn in a cell shows at once on the other views that outline it, the column's
// copy of its series, the patient list's thumbnail and another cell showing the same image,
// and is gone from them at once when it is undone.
TEST_F(ViewerWindowTest, AnEraserShowsAtOnceInTheColumnAndThePatientList) {
    const auto patient = addPatient("ERASE^ME", {{true}});
    // The fixture emptied the tree, so the first series is the one just added.
    const auto series = ViewerFiles::firstSeries();
    // The patient list's thumbnail, white, showing the image the cell will show first, in a
    // window of its own as the strip is.
    PixelFile fixture;
    // 64 samples of 255. The window of width 256 around 128 spans the 8-bit range, so they show as
    // white, on which the grey outline stands out.
    fixture.geometry(8, 8, 8).pixels(std::vector<std::uint8_t>(64, 255));
    fixture.file->windowCenter = 128;
    fixture.file->windowWidth = 256;
    // The name that fill gives to the first image of a cell; the thumbnail has to show that same
    // image for the eraser to concern it.
    fixture.file->url = "/fill/image0";
    auto listThumbnail = std::make_shared<GraphicsView>(QRect(0, 0, 100, 125));
    listThumbnail->loadThumbnail(*fixture.file, fixture.data, PixelFile::pixelOffset, fixture.file->pixelSize, series,
                                 0);
    ASSERT_EQ(listThumbnail->imageToDraw.load(), true);
    {
        const std::lock_guard lock(sharedData().patientMutex);
        series->thumbView = listThumbnail;
    }
    // Placed to the right, away from a viewer 1000 wide: the checks read the screen, so a window
    // lying over the thumbnail would be read in its place.
    listThumbnail->move(1100, 0);
    listThumbnail->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(listThumbnail.get()));

    ImageViewerController& window = open();
    window.patientIndex = patient;
    // Comes after the list's thumbnail was replaced, so the column's copy is made from the white
    // image.
    window.loadPatientThumbnails();
    ASSERT_EQ(window.thumbnailColumn->thumbnails.size(), 1U);
    GraphicsView& copy = *window.thumbnailColumn->thumbnails[0];
    GraphicsView& cell = *window.imageViewers[1];
    cell.viewMode = GraphicsView::viewModes::full;
    fill(cell, series, {1, 2});
    GraphicsView& twin = *window.imageViewers[0];
    twin.viewMode = GraphicsView::viewModes::full;
    fill(twin, series, {1, 2});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.imageWindow.get()));
    // The pointer is elsewhere: neither thumbnail is dimmed.
    for (QWidget* thumbnail : {static_cast<QWidget*>(&copy), static_cast<QWidget*>(listThumbnail.get())}) {
        QEvent leave(QEvent::Leave);
        // A pointer that happens to rest over a thumbnail would dim it and spoil the comparison
        // with white.
        QApplication::sendEvent(thumbnail, &leave);
    }
    const QPoint copyCentre(50, 50);
    // The list's thumbnail is 125 high; 75 is the middle of its lower 100 rows.
    const QPoint listCentre(50, 75);
    const QPoint twinCentre = twin.rect().center();
    const int white = 255;
    const int grey = 128;  // the outline of a recorded eraser, filled
    ASSERT_EQ(shownGrey(copy, copyCentre), white);
    ASSERT_EQ(shownGrey(*listThumbnail, listCentre), white);
    const int twinBefore = shownGrey(twin, twinCentre);
    // The twin has to be clearly darker than the eraser's grey, or the change would not be seen.
    ASSERT_LT(twinBefore, grey - 10);

    // Over the whole image, which the eraser is clipped to.
    window.toolbarController->leftButtonAction = ImageToolbarController::buttonActions::erase;
    window.toolbarController->eraseMethod = EraseMode::single;
    // Drawn in one cell only. The column, the list and the twin have to learn of it through the
    // series they share.
    MouseDrag::drag(cell, {1, 1}, {cell.width() - 1.0, cell.height() - 1.0});
    ASSERT_EQ(series->erasers.size(), 1U);
    EXPECT_NEAR(shownGrey(copy, copyCentre), grey, 1);
    EXPECT_NEAR(shownGrey(*listThumbnail, listCentre), grey, 1);
    EXPECT_NEAR(shownGrey(twin, twinCentre), grey, 1);

    window.undoEraser();
    ASSERT_TRUE(series->erasers.empty());
    EXPECT_EQ(shownGrey(copy, copyCentre), white);
    EXPECT_EQ(shownGrey(*listThumbnail, listCentre), white);
    // Back to the exact value from before, so no trace of the outline is left in the other cell.
    EXPECT_EQ(shownGrey(twin, twinCentre), twinBefore);
}

TEST_F(ViewerWindowTest, CtrlZUndoesOnTheWindowsStackExceptDuringARun) {
    // A change that counts its undos.
    class Counted : public QUndoCommand {
    public:
        // Counts into the test's own variable, since the undo stack owns the command and may
        // delete it.
        explicit Counted(int& undos) : undos_(undos) {}
        void undo() override { ++undos_; }

    private:
        int& undos_;
    };
    ImageViewerController& window = open();
    window.imageWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.imageWindow.get()));
    int undos = 0;
    // The stack takes ownership, hence the release. Two commands are pushed so that the count
    // shows one key press undoing one command and not the whole stack.
    window.manager.push(std::make_unique<Counted>(undos).release());
    window.manager.push(std::make_unique<Counted>(undos).release());
    // The flag belongs to the shared data, so it is cleared again below; the same key then works,
    // which shows that the flag alone had stopped it.
    sharedData().runInProgress = true;
    QTest::keyClick(window.imageWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 0);
    sharedData().runInProgress = false;
    QTest::keyClick(window.imageWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
}

}  // namespace

// The toolbar as the user sees it: each grid stepper shows its two arrows and nothing else,
// so beside a count such as "2.0" no clipped digit or field edge shows.
TEST_F(ViewerWindowTest, GridSteppersDrawTheirArrowsAndNoText) {
    ImageViewerController& window = open();
    ImageToolbarController& bar = *window.toolbarController;
    const QImage shot = bar.grab().toImage();
    // Saves the picture for a person to look at when the variable names a folder; the checks do
    // not depend on it.
    if (qEnvironmentVariableIsSet("ORVANE_SHOTS")) {
        shot.save(qEnvironmentVariable("ORVANE_SHOTS") + QStringLiteral("/toolbar.png"));
    }
    // A pixel near the top right corner, taken as plain toolbar; the comparisons below count what
    // differs from it.
    const QRgb background = shot.pixel(bar.width() - 2, 2);
    for (QSpinBox* stepper : {bar.columnsStepper, bar.rowsStepper}) {
        SCOPED_TRACE(stepper->objectName().toStdString());
        QStyleOptionSpinBox option;
        // Asks the style for the arrows' places as it would draw them for this stepper, without a
        // frame. The result is relative to the stepper and is moved into the toolbar's
        // coordinates, which the picture uses.
        option.initFrom(stepper);
        option.frame = false;
        const auto arrow = [&](QStyle::SubControl part) {
            return stepper->style()
                ->subControlRect(QStyle::CC_SpinBox, &option, part, stepper)
                .translated(stepper->geometry().topLeft());
        };
        const QRect arrows = arrow(QStyle::SC_SpinBoxUp).united(arrow(QStyle::SC_SpinBoxDown));
        const QRect area = stepper->geometry();
        // Arrows outside the stepper would make the search for stray pixels meaningless.
        ASSERT_TRUE(area.intersects(arrows));
        // The arrows are drawn ...
        int drawn = 0;
        for (int y = arrows.top(); y <= arrows.bottom(); ++y) {
            for (int x = arrows.left(); x <= arrows.right(); ++x) {
                drawn += shot.pixel(x, y) != background ? 1 : 0;
            }
        }
        // More than a few pixels, so that a stepper painted blank cannot pass.
        EXPECT_GT(drawn, 10);
        // ... and every other pixel of the stepper, and the gap from the count before it, is
        // the toolbar's own.
        QLabel* count = stepper == bar.columnsStepper ? bar.columnsValue : bar.rowsValue;
        // The first column after the count's text, not after its label: a label wider than its
        // text would otherwise hide stray pixels in the gap.
        const int from = count->geometry().left() + count->fontMetrics().horizontalAdvance(count->text()) + 1;
        int stray = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = from; x <= area.right(); ++x) {
                if (!arrows.contains(x, y) && shot.pixel(x, y) != background) {
                    ++stray;
                }
            }
        }
        EXPECT_EQ(stray, 0);
    }
    // Still a spin box to the keyboard and to assistive tools: one step, then back to 0.
    bar.columnsStepper->stepUp();
    // The grid starts with 2 columns, so one step up gives 3.
    EXPECT_EQ(window.columns, 3.0);
    EXPECT_EQ(bar.columnsStepper->value(), 0);
    EXPECT_EQ(bar.columnsStepper->accessibleName(), QStringLiteral("Columns"));
}
