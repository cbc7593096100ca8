#include "app/shell/MainWindow.h"

#include <QAction>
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

QWidget* MainWindow::contentView() const {
    return content_;
}

void MainWindow::addPage(QWidget& page, PageFit fit) {
    page.setParent(content_);
    page.show();
    page.raise();
    pages_.push_back({&page, fit});
    placePage(pages_.back());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        for (const auto& page : pages_) {
            placePage(page);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::placePage(const Page& page) const {
    const QRect bounds = content_->rect();
    if (page.fit == PageFit::fill) {
        page.widget->setGeometry(bounds);
        return;
    }
    // A layout may need more room than the form was drawn with.
    QRect frame(QPoint(0, 0), page.widget->size().expandedTo(page.widget->minimumSizeHint()));
    frame.moveCenter(bounds.center());
    frame.moveTop(std::max(bounds.top(), frame.top()));
    frame.moveLeft(std::max(bounds.left(), frame.left()));
    page.widget->setGeometry(frame);
}

// Closing the main window ends the application, even while other windows
// (the viewers) are open; nothing is saved.
void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::quit();
    }
}
