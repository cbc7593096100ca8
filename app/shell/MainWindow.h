#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

// The one main window. Its content view stacks the wizard's pages: pages 1
// to 3 fill it, the panels (pages 4 to 6) keep their form's width, take the
// height their content needs and lie centred over page 3, or above the floor
// that page 3 keeps clear. Closing it quits the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class PageFit { fill, panel };

    explicit MainWindow(QWidget* parent = nullptr);

    // The parent of every page.
    QWidget* contentView() const;

    // Makes page a child of the content view, above the pages added before.
    void addPage(QWidget& page, PageFit fit);

    // Panels end above floor() (content view coordinates) where they fit, so that what lies
    // below it stays in view; they are placed again whenever watched is resized or moved.
    void keepPanelsAbove(QWidget& watched, std::function<int()> floor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Page {
        QWidget* widget;
        PageFit fit;
    };

    void placePage(const Page& page) const;
    void placeAllPages() const;

    QWidget* content_;
    std::vector<Page> pages_;
    QPointer<QWidget> floorWatched_;
    std::function<int()> floor_;
};
