#include "app/shell/MainWindow.h"

#include "app/wizard/ReadingOrder.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRect>

#include <algorithm>
#include <memory>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("contentView"));
    content_ = content.get();
    setCentralWidget(content.release());
    content_->installEventFilter(this);
    setWindowTitle(QStringLiteral("Orvane DICOM Anonymizer"));

    // The application's Quit command: like closing the window, it saves nothing.
    auto* quit = menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    setMinimumSize(760, 560);
    resize(900, 640);
}

MainWindow::~MainWindow() {
    // Pages that go with the window go after it, with no window left to tell.
    for (const auto& page : pages_) {
        if (page.widget) {
            disconnect(page.widget, nullptr, this, nullptr);
        }
    }
}

QWidget* MainWindow::contentView() const {
    return content_;
}

void MainWindow::addPage(QWidget& page, PageFit fit) {
    page.setParent(content_);
    page.show();
    page.raise();
    pages_.push_back({&page, fit});
    // A going page's pointer stays set until its children have gone too, and a child that hides
    // on its way out moves the focus through this window, whose Tab cycle would walk the half
    // gone page: the window lets go of it first.
    connect(&page, &QObject::destroyed, this, [this](const QObject* going) { letGo(going); });
    if (fit == PageFit::panel) {
        // A panel's content changes with the wizard's answers, and so does its height.
        page.installEventFilter(this);
    }
    placePage(pages_.back());
}

void MainWindow::keepPanelsAbove(QWidget& watched, std::function<int()> floor) {
    if (floorWatched_) {
        floorWatched_->removeEventFilter(this);
    }
    floorWatched_ = &watched;
    floor_ = std::move(floor);
    watched.installEventFilter(this);
    placeAllPages();
}

bool MainWindow::inWindow(const Page& page) const {
    return page.widget && page.widget->parentWidget() == content_;
}

void MainWindow::letGo(const QObject* going) {
    for (auto& page : pages_) {
        if (page.widget.data() != going) {
            continue;
        }
        // The panels' floor (page 3's strip) goes with its page.
        if (floorWatched_ && (floorWatched_ == page.widget || page.widget->isAncestorOf(floorWatched_))) {
            floorWatched_->removeEventFilter(this);
            floorWatched_ = nullptr;
            floor_ = nullptr;
        }
        // The focus is not moved from here: a focused control's own handlers would run into the
        // page's half torn down controller.
        page.widget = nullptr;
    }
}

void MainWindow::placeAllPages() const {
    for (const auto& page : pages_) {
        if (inWindow(page)) {
            placePage(page);
        }
    }
}

void MainWindow::returnFocusAfter(QWidget& sheet) {
    sheet.installEventFilter(this);
    sheets_.emplace_back(&sheet);
}

std::vector<const MainWindow::Page*> MainWindow::pagesInView() const {
    std::vector<const Page*> inView;
    for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
        if (!inWindow(*page) || page->widget->isHidden()) {
            continue;
        }
        inView.insert(inView.begin(), &*page);
        if (page->fit == PageFit::fill) {
            break;  // it hides the pages under it
        }
    }
    return inView;
}

std::vector<QWidget*> MainWindow::tabOrder(const Page& page) {
    return page.fit == PageFit::fill ? ReadingOrder::controls(*page.widget) : ReadingOrder::chainOrder(*page.widget);
}

void MainWindow::focusFirstControl() const {
    const auto inView = pagesInView();
    if (inView.empty()) {
        return;
    }
    const auto controls = tabOrder(*inView.back());
    if (!controls.empty()) {
        controls.front()->setFocus(Qt::OtherFocusReason);
    }
}

bool MainWindow::focusNextPrevChild(bool next) {
    const auto inView = pagesInView();
    std::vector<QWidget*> cycle;
    for (const Page* page : inView) {
        const auto controls = tabOrder(*page);
        cycle.insert(cycle.end(), controls.begin(), controls.end());
    }
    const auto at = std::find(cycle.begin(), cycle.end(), QApplication::focusWidget());
    // A page alone keeps the order Qt gives it (page 3 orders its own).
    if (inView.size() < 2 || at == cycle.end()) {
        return QMainWindow::focusNextPrevChild(next);
    }
    const auto index = static_cast<std::size_t>(at - cycle.begin());
    QWidget* target = cycle[(index + (next ? 1 : cycle.size() - 1)) % cycle.size()];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::Hide && std::find(sheets_.begin(), sheets_.end(), watched) != sheets_.end()) {
        focusFirstControl();
    }
    if (watched == content_ && type == QEvent::Resize) {
        placeAllPages();
    } else if (watched == floorWatched_ && (type == QEvent::Resize || type == QEvent::Move)) {
        placeAllPages();
    } else if (type == QEvent::LayoutRequest || type == QEvent::Show) {
        for (const auto& page : pages_) {
            if (page.widget == watched && inWindow(page)) {
                placePage(page);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::placePage(const Page& page) const {
    const QRect bounds = content_->rect();
    QWidget& widget = *page.widget;
    if (page.fit == PageFit::fill) {
        widget.setGeometry(bounds);
        return;
    }
    // The form's width, and the height its content needs at that width.
    const int width = std::max(widget.width(), widget.minimumSizeHint().width());
    const int height = std::max(widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height(),
                                widget.minimumSizeHint().height());
    QRect frame(0, 0, width, height);
    frame.moveCenter(bounds.center());
    if (floor_) {
        constexpr int gap = 4;
        frame.moveBottom(floor_() - gap);
    }
    frame.moveTop(std::max(bounds.top(), frame.top()));
    frame.moveLeft(std::max(bounds.left(), frame.left()));
    widget.setGeometry(frame);
}

// Closing the main window ends the application, even while other windows
// (the viewers) are open; nothing is saved.
void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::quit();
    }
}
