/*
 * Turns the toolbar's buttons and steppers into the fields that hold the current choices, and
 * passes grid, reset and metadata requests on to the viewer. Mode buttons act through their
 * toggled signal: the button turned on moves its group's Tab stop and runs its slot, which stores
 * the choice and brings the buttons into line. The steppers share one path that changes a count,
 * returns the stepper to 0 and lays the grid out again. Requests that need the viewer do nothing
 * while imageViewer is null.
 */
#include "viewer/ImageToolbarController.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SelectedBox.h"
#include "viewer/ViewerWindows.h"

#include "ui_ImageToolbar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Dynamic property holding the picture's name, since an icon built from a pixmap can't tell which
// picture it came from.
const char* const iconNameProperty = "iconName";

void setOn(QToolButton* button, bool on) {
    if (button) {
        button->setChecked(on);
    }
}

}  // namespace

ImageToolbarController::ImageToolbarController(QWidget* parent) : QWidget(parent) {
    // The form object only holds pointers; the widgets are children of this toolbar and outlive
    // it.
    Ui::ImageToolbar form;
    form.setupUi(this);
    windowButton = form.windowButton;
    zoomButton = form.zoomButton;
    stackButton = form.stackButton;
    moveButton = form.moveButton;
    eraseButton = form.eraseButton;
    singleEraseButton = form.singleEraseButton;
    multiEraseButton = form.multiEraseButton;
    resetButton = form.resetButton;
    syncButton = form.syncButton;
    metaButton = form.metaButton;
    columnsValue = form.columnsValue;
    rowsValue = form.rowsValue;
    columnsStepper = form.columnsStepper;
    rowsStepper = form.rowsStepper;

    // A child widget doesn't fill its own background by default, so the white set below would
    // otherwise not show.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // Set before the signals are connected, so no slot runs here; the checks match the fields'
    // initial values, window for the right button and move for the left.
    setOn(windowButton, true);
    setOn(zoomButton, false);
    setOn(stackButton, false);
    setOn(moveButton, true);
    syncButton->setIcon(namedIcon(QStringLiteral("syncIcon")));
    syncButton->setProperty(iconNameProperty, QStringLiteral("syncIcon"));

    // Each choice is one of a group and follows the buttons' state, so a click, Space and an
    // assistive toggle choose alike, and none unchecks the chosen button.
    chooseBy({{windowButton, &ImageToolbarController::windowClick}, {zoomButton, &ImageToolbarController::zoomClick}});
    // The left button's three actions form a group of their own, so choosing one leaves the right
    // button's window or zoom choice alone.
    chooseBy({{stackButton, &ImageToolbarController::stackClick},
              {moveButton, &ImageToolbarController::moveClick},
              {eraseButton, &ImageToolbarController::eraseClick}});
    chooseBy({{singleEraseButton, &ImageToolbarController::eraseSingleClick},
              {multiEraseButton, &ImageToolbarController::eraseMultiClick}});
    connect(syncButton, &QToolButton::toggled, this, &ImageToolbarController::syncClick);
    connect(resetButton, &QToolButton::clicked, this, &ImageToolbarController::resetClick);
    connect(metaButton, &QToolButton::clicked, this, &ImageToolbarController::metaAction);
    connect(columnsStepper, &QSpinBox::valueChanged, this, &ImageToolbarController::stepColumns);
    connect(rowsStepper, &QSpinBox::valueChanged, this, &ImageToolbarController::stepRows);
}

ImageToolbarController::~ImageToolbarController() = default;

void ImageToolbarController::chooseBy(std::initializer_list<Choice> choices) {
    auto* group = new QButtonGroup(this);  // owned by the toolbar as its Qt parent
    group->setExclusive(true);
    for (const auto& [button, action] : choices) {
        group->addButton(button);
        // The button being left also emits toggled, with false, and is skipped; by the time the
        // new one reports true, the old one is already unchecked, so takeTabStop finds one chosen
        // button.
        connect(button, &QToolButton::toggled, this, [this, group, action = action](bool on) {
            if (on) {
                takeTabStop(*group);
                (this->*action)();
            }
        });
    }
    // The initial checks came before these connections, so the first Tab stop has to be set by
    // hand.
    takeTabStop(*group);
}

void ImageToolbarController::takeTabStop(const QButtonGroup& group) {
    // As with radio buttons, Tab stops on a group's chosen button and the arrows choose
    // another; the chosen one is the stop however it was chosen (a click takes no focus).
    for (QAbstractButton* button : group.buttons()) {
        // Only the Tab bit changes and the rest of the policy stays: StrongFocus, 11, becomes 10
        // on an unchosen button and 11 again once it is chosen.
        const int policy = button->focusPolicy();
        button->setFocusPolicy(
            static_cast<Qt::FocusPolicy>(button->isChecked() ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    }
}

// Any name other than "unsyncIcon" gives the linked face.
QIcon ImageToolbarController::namedIcon(const QString& name) {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // Two linked arrows; the unlinked face is struck through.
    painter.drawLine(4, 8, 20, 8);
    painter.drawLine(16, 4, 20, 8);
    painter.drawLine(4, 16, 20, 16);
    painter.drawLine(4, 16, 8, 20);
    if (name == QLatin1String("unsyncIcon")) {
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(4, 22, 20, 2);
    }
    return QIcon(picture);
}

QString ImageToolbarController::iconName(const QToolButton& button) {
    return button.property(iconNameProperty).toString();
}

// For example, 2 becomes "2.0".
QString ImageToolbarController::countText(double count) {
    return QString::number(count, 'f', 1);
}

// setChecked emits toggled only on a change, so when a click has already checked the button, the
// calls below don't start this slot again. Called from code, the slot runs once more through the
// signal and then settles.
void ImageToolbarController::windowClick() {
    rightButtonAction = buttonActions::window;
    setOn(windowButton, true);
    setOn(zoomButton, false);
}

void ImageToolbarController::zoomClick() {
    rightButtonAction = buttonActions::zoom;
    setOn(windowButton, false);
    setOn(zoomButton, true);
}

// Stores the action before touching the buttons, so a slot started by their signals finds the same
// value and changes nothing further.
void ImageToolbarController::setLeftAction(buttonActions action) {
    leftButtonAction = action;
    setOn(stackButton, action == buttonActions::stack);
    setOn(moveButton, action == buttonActions::move);
    setOn(eraseButton, action == buttonActions::erase);
}

void ImageToolbarController::stackClick() {
    setLeftAction(buttonActions::stack);
}

void ImageToolbarController::moveClick() {
    setLeftAction(buttonActions::move);
}

void ImageToolbarController::eraseClick() {
    setLeftAction(buttonActions::erase);
}

void ImageToolbarController::eraseSingleClick() {
    eraseMethod = eraseMode::single;
    setOn(singleEraseButton, true);
    setOn(multiEraseButton, false);
}

void ImageToolbarController::eraseMultiClick() {
    eraseMethod = eraseMode::multi;
    setOn(singleEraseButton, false);
    setOn(multiEraseButton, true);
}

// Without a viewer, a selected cell or a view in that cell, there is nothing to reset.
void ImageToolbarController::resetClick() {
    if (imageViewer && imageViewer->selectedImageBox && imageViewer->selectedImageBox->gv) {
        imageViewer->selectedImageBox->gv->resetView();
    }
}

// Takes the state from the button itself, so icon, name, text and scrollMethod all follow the one
// check mark.
void ImageToolbarController::syncClick() {
    const bool on = syncButton->isChecked();
    const QString name = on ? QStringLiteral("syncIcon") : QStringLiteral("unsyncIcon");
    syncButton->setIcon(namedIcon(name));
    syncButton->setProperty(iconNameProperty, name);
    syncButton->setText(on ? QStringLiteral("Sync") : QStringLiteral("Unsync"));
    scrollMethod = on ? syncScroll::sync : syncScroll::unsync;
}

// Shared by columns and rows; the member pointer says which of the viewer's counts to change. As
// the stepper rests at 0, the value it reports is the step itself, normally 1 or -1.
void ImageToolbarController::stepCount(int n, double ImageViewerController::*count, double limit, QLabel* text,
                                       QSpinBox* stepper) {
    if (n == 0 || !imageViewer) {
        return;
    }
    double& value = imageViewer->*count;
    // At a limit of 4, a step of 1 from 4.0 stays at 4.0, and a step of -1 from 1.0 stays at 1.0;
    // the grid is still laid out again.
    value = std::clamp(value + n, 1.0, limit);
    if (stepper) {
        // The next click again counts one step from 0.
        const QSignalBlocker blocker(stepper);
        stepper->setValue(0);
    }
    if (text) {
        text->setText(countText(value));
    }
    // Comes last, so the layout works from the new count.
    imageViewer->layoutViewers();
}

void ImageToolbarController::stepColumns(int n) {
    stepCount(n, &ImageViewerController::columns, static_cast<double>(ImageViewerController::maxColumns), columnsValue,
              columnsStepper);
}

void ImageToolbarController::stepRows(int n) {
    stepCount(n, &ImageViewerController::rows, static_cast<double>(ImageViewerController::maxRows), rowsValue,
              rowsStepper);
}

void ImageToolbarController::metaAction() {
    MetaDataWindowController* window = ViewerWindows::metaViewer();
    if (!window || !imageViewer || !imageViewer->selectedImageBox || !imageViewer->selectedImageBox->gv) {
        return;
    }
    // The window is left as it is when the cell yields no rows.
    if (const auto rows = MetaDataWindowController::rowsOfCell(*imageViewer->selectedImageBox->gv)) {
        window->showRows(*rows);
    }
}
