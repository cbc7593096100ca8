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
    ~MainWindow() override;

    // The parent of every page.
    QWidget* contentView() const;

    // Makes page a child of the content view, above the pages added before. The window lets go
    // of the page as soon as it starts to go, and leaves out a page moved to another parent.
    void addPage(QWidget& page, PageFit fit);

    // Panels end above floor() (content view coordinates) where they fit, so that what lies
    // below it stays in view; they are placed again whenever watched is resized or moved.
    void keepPanelsAbove(QWidget& watched, std::function<int()> floor);

    // When the sheet closes, the focus goes to the first control of the page on top, not back
    // to wherever the window last had it.
    void returnFocusAfter(QWidget& sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // While a panel lies over a page, Tab and Shift+Tab run one cycle over both: the page's
    // controls in reading order, then the panel's in its form's order, and round.
    bool focusNextPrevChild(bool next) override;

private:
    struct Page {
        // A page's controller may go before the window does (and a sheet may close after it).
        QPointer<QWidget> widget;
        PageFit fit;
    };

    // The page is still a whole child of the content view.
    bool inWindow(const Page& page) const;
    // Called as the page starts to go, before its children do.
    void letGo(const QObject* going);
    void placePage(const Page& page) const;
    void placeAllPages() const;
    // The pages in view: the filling page on top and the panels over it, bottom first.
    std::vector<const Page*> pagesInView() const;
    static std::vector<QWidget*> tabOrder(const Page& page);
    void focusFirstControl() const;

    QWidget* content_;
    std::vector<Page> pages_;
    QPointer<QWidget> floorWatched_;
    std::function<int()> floor_;
    std::vector<QPointer<QWidget>> sheets_;
};
