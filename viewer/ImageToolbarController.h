#pragma once

#include "dicom/EraseMode.h"

#include <QIcon>

#include <initializer_list>
#include <QWidget>

class ImageViewerController;
class QButtonGroup;
class QLabel;
class QSpinBox;
class QToolButton;

// The viewer window's toolbar, built from the form "ImageToolbar". It holds the choices the
// cells read at each event: what each mouse button does, which images a new eraser covers,
// and whether stepping one cell moves the others; it also sets the grid's size, resets the
// selected cell and opens the metadata window. Changing a choice changes no image.
class ImageToolbarController : public QWidget {
    Q_OBJECT

public:
    enum class buttonActions { window = 0, zoom = 1, stack = 2, move = 3, erase = 4 };
    enum class syncScroll { sync = 0, unsync = 1 };
    using eraseMode = EraseMode;

    explicit ImageToolbarController(QWidget* parent = nullptr);
    ~ImageToolbarController() override;

    // The pictures of the sync button's two faces, "syncIcon" and "unsyncIcon".
    static QIcon namedIcon(const QString& name);
    // The name of the picture a button shows.
    static QString iconName(const QToolButton& button);
    // A grid count as the toolbar writes it: one digit after the point.
    static QString countText(double count);

    buttonActions leftButtonAction = buttonActions::move;
    buttonActions rightButtonAction = buttonActions::window;
    eraseMode eraseMethod = eraseMode::single;
    syncScroll scrollMethod = syncScroll::sync;
    // The viewer window that owns this toolbar; set by that window.
    ImageViewerController* imageViewer = nullptr;

    // Controls of the form; owned by this widget.
    QToolButton* windowButton = nullptr;
    QToolButton* zoomButton = nullptr;
    QToolButton* stackButton = nullptr;
    QToolButton* moveButton = nullptr;
    QToolButton* eraseButton = nullptr;
    QToolButton* singleEraseButton = nullptr;
    QToolButton* multiEraseButton = nullptr;
    QToolButton* resetButton = nullptr;
    QToolButton* syncButton = nullptr;
    QToolButton* metaButton = nullptr;
    QLabel* columnsValue = nullptr;
    QLabel* rowsValue = nullptr;
    QSpinBox* columnsStepper = nullptr;
    QSpinBox* rowsStepper = nullptr;

public slots:
    void windowClick();
    void zoomClick();
    void stackClick();
    void moveClick();
    void resetClick();
    void eraseClick();
    void eraseSingleClick();
    void eraseMultiClick();
    void syncClick();
    // Adds n to the grid's columns (rows), kept within 1 to 4 (1 to 2), and lays the grid out.
    void stepColumns(int n);
    void stepRows(int n);
    // Opens the metadata window on the file the selected cell shows.
    void metaAction();

private:
    struct Choice {
        QToolButton* button;
        void (ImageToolbarController::*action)();
    };
    // The buttons exclude each other; the one turned on runs its action.
    void chooseBy(std::initializer_list<Choice> choices);
    static void takeTabStop(const QButtonGroup& group);
    void stepCount(int n, double ImageViewerController::*count, double limit, QLabel* text, QSpinBox* stepper);
    void setLeftAction(buttonActions action);
};
