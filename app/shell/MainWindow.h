#pragma once

#include <QMainWindow>

#include <vector>

// The one main window. Its content view stacks the wizard's pages: pages 1
// to 3 fill it, the panels (pages 4 to 6) keep their form's size and lie
// centred over page 3. Closing it quits the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class PageFit { fill, panel };

    explicit MainWindow(QWidget* parent = nullptr);

    // The parent of every page.
    QWidget* contentView() const;

    // Makes page a child of the content view, above the pages added before.
    void addPage(QWidget& page, PageFit fit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Page {
        QWidget* widget;
        PageFit fit;
    };

    void placePage(const Page& page) const;

    QWidget* content_;
    std::vector<Page> pages_;
};
