/*
 * Gives assistive tools a spoken view of the image viewer through a Qt accessibility factory,
 * which has to be installed before the first interface is asked for. Qt calls the factory with an
 * object and a class name and gets back an interface wrapped around that widget. The interface
 * stores nothing of its own: role, text and actions are worked out at each call from the view's
 * current mode, eraser and slice label. The texts for drawing an eraser also depend on the
 * toolbar's left button choice, reached through the shared application data.
 */
#include "viewer/GraphicsViewAccessible.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageToolbarController.h"
#include "viewer/ImageViewerController.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ViewerWindowAccessible.h"

#include "app/Data.h"

#include <QLabel>

#include <cmath>
#include <memory>

namespace {

// The cache that asks takes ownership of what is returned.
QAccessibleInterface* viewerFactory(const QString& className, QObject* object) {
    // Qt tries an object's class names from the most derived up to the base, so a GraphicsView is
    // caught here before its base classes are tried.
    if (className == QLatin1String("GraphicsView")) {
        if (auto* view = qobject_cast<GraphicsView*>(object)) {
            return std::make_unique<GraphicsViewAccessible>(view).release();
        }
    }
    // Plain "QWidget" also comes up for derived widgets that got no interface under their own
    // names, so isViewerWindow has to pick out the one window meant.
    auto* widget = className == QLatin1String("QWidget") ? qobject_cast<QWidget*>(object) : nullptr;
    if (widget && ViewerWindowAccessible::isViewerWindow(*widget)) {
        return std::make_unique<ViewerWindowAccessible>(widget).release();
    }
    // Null means "not mine": Qt then goes on to other factories and base class names.
    return nullptr;
}

// False while there is no viewer or no toolbar yet, so texts can be asked for at any time.
bool erasing() {
    const ImageViewerController* viewer = sharedData().imageViewerController;
    return viewer && viewer->toolbarController &&
           viewer->toolbarController->leftButtonAction == ImageToolbarController::buttonActions::erase;
}

}  // namespace

GraphicsViewAccessible::GraphicsViewAccessible(GraphicsView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

GraphicsViewAccessible::~GraphicsViewAccessible() = default;

void GraphicsViewAccessible::install() {
    // The static's initializer runs once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(viewerFactory);
        return true;
    }();
    static_cast<void>(installed);
}

// Null once the widget is gone, which is why callers test the result before using it.
GraphicsView* GraphicsViewAccessible::view() const {
    return qobject_cast<GraphicsView*>(widget());
}

bool GraphicsViewAccessible::isThumbnail() const {
    const GraphicsView* shown = view();
    return shown && (shown->viewMode == GraphicsView::viewModes::thumbnail ||
                     shown->viewMode == GraphicsView::viewModes::viewerthumb);
}

// Read from the mode at each call, so a view that changes mode changes role too, whatever role the
// constructor passed to the base.
QAccessible::Role GraphicsViewAccessible::role() const {
    return isThumbnail() ? QAccessible::Button : QAccessible::Graphic;
}

QString GraphicsViewAccessible::text(QAccessible::Text t) const {
    const GraphicsView* shown = view();
    if (!shown || !shown->isGridCell()) {
        if (t == QAccessible::Description && shown && shown->viewMode == GraphicsView::viewModes::viewerthumb) {
            return QStringLiteral("Return shows the series in the selected cell");
        }
        return QAccessibleWidget::text(t);
    }
    if (t == QAccessible::Name) {
        // Places count from 1 along rows of four, whatever the grid's present width: row 1, column
        // 2 gives 1 * 4 + 2 + 1 = 7. A missing row or column counts as 0.
        const int place = static_cast<int>(std::lround(shown->row.value_or(0) * 4 + shown->column.value_or(0))) + 1;
        QString name = QStringLiteral("Image %1").arg(place);
        const QLabel* slice = shown->sliceInfoController ? shown->sliceInfoController->sliceInfoText : nullptr;
        // An empty cell is tested first, so text left in its slice label is not read out.
        if (shown->viewMode == GraphicsView::viewModes::none) {
            name += QStringLiteral(", empty");
        } else if (slice && !slice->text().isEmpty()) {
            // The label's lines become one spoken phrase and blank lines drop out: "A\n\nB" is
            // read as ", A, B".
            name += QStringLiteral(", ") + slice->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", "));
        }
        if (const std::size_t erasers = shown->erasersOnShownImage(); erasers > 0) {
            name += erasers == 1 ? QStringLiteral(", 1 eraser") : QStringLiteral(", %1 erasers").arg(erasers);
        }
        // Left 10 and width 5 read as "10 to 14", hence the - 1. An empty box would give an end
        // before its start, so it falls through to the plain word "eraser".
        if (const auto box = shown->keyboardEraserPixels(); box && !box->isEmpty()) {
            // The first and last column and row it would burn, counted from 0 as the file counts them.
            name += QStringLiteral(", eraser over pixels %1 to %2 across and %3 to %4 down")
                        .arg(std::lround(box->left()))
                        .arg(std::lround(box->left() + box->width()) - 1)
                        .arg(std::lround(box->top()))
                        .arg(std::lround(box->top() + box->height()) - 1);
        } else if (shown->keyboardEraser()) {
            name += QStringLiteral(", eraser");
        }
        return name;
    }
    if (t == QAccessible::Description) {
        // A keyboard eraser comes first because the arrows then move it instead of stepping
        // through images.
        if (shown->keyboardEraser()) {
            return QStringLiteral("Arrows move the eraser, Shift and arrows size it, Return draws it, Escape drops it");
        }
        // Begins in lower case so that it can follow the semicolon below; used alone, its first
        // letter is raised.
        const QString moves = QStringLiteral("arrows step through the images, Ctrl and arrows go to the next cell");
        if (erasing() && shown->viewMode == GraphicsView::viewModes::full) {
            return QStringLiteral("Return starts an eraser; ") + moves;
        }
        return moves.front().toUpper() + moves.mid(1);
    }
    return QAccessibleWidget::text(t);
}

QStringList GraphicsViewAccessible::actionNames() const {
    if (isThumbnail()) {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    return QAccessibleWidget::actionNames();
}

// isThumbnail is true only for a view that exists, so view() can be used here without another null
// test.
void GraphicsViewAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction() && isThumbnail()) {
        view()->activate();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList GraphicsViewAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction() && isThumbnail()) {
        return {QStringLiteral("Return")};
    }
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
