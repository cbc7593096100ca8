/*
 * Launches the application's delegate inside the test process and checks what a user first meets:
 * the order and size of the pages, the pointers published in the shared Data, which page shows,
 * the quit on closing the window, and a rendered picture. The fixture shows the window but leaves
 * applicationDidFinishLaunching to each test, so that a test can prepare the window first. The
 * stacking and visibility tests take the expected order from pages() and index into it.
 */
#include "AppTestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/OutputOptionsWindowController.h"
#include "app/OutputReportWindowController.h"
#include "app/Step1Controller.h"
#include "app/Step2aController.h"
#include "app/Step2bController.h"
#include "app/Step3Controller.h"
#include "app/Step4Controller.h"
#include "app/Step5aController.h"
#include "app/Step5bController.h"
#include "app/Step5cController.h"
#include "app/Step5dController.h"
#include "app/Step6Controller.h"
#include "dicom/Data.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = AnsweringAlertPresenter::install();
        delegate.window->show();
    }

    std::vector<QWidget*> pages() const
    {
        return {delegate.step1ViewController.get(),  delegate.step2aViewController.get(),
                delegate.step2bViewController.get(), delegate.step3ViewController.get(),
                delegate.step4ViewController.get(),  delegate.step5aViewController.get(),
                delegate.step5bViewController.get(), delegate.step5cViewController.get(),
                delegate.step5dViewController.get(), delegate.step6ViewController.get()};
    }

    // Declared ahead of delegate because members are initialised in this order, and the delegate's
    // window cannot be built before a QApplication exists.
    QApplication& application = testApplication();
    AppDelegate delegate;
    std::shared_ptr<AnsweringAlertPresenter> alerts;
};

TEST_F(Startup, StacksTheTenPagesInOrderAndRegistersEverythingInData)
{
    delegate.applicationDidFinishLaunching();

    const auto stacked = pages();
    auto* content = delegate.window->contentView();
    std::vector<QWidget*> children;
    // children() also lists objects that are not widgets, such as layouts, so the cast filters
    // them out. The comparison then fails on a wrong order, on a page left out and on a stray
    // extra widget alike.
    for (auto* child : content->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            children.push_back(widget);
        }
    }
    EXPECT_EQ(children, stacked);

    const QStringList forms{"Step1",  "Step2a", "Step2b", "Step3",  "Step4",
                            "Step5a", "Step5b", "Step5c", "Step5d", "Step6"};
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        EXPECT_EQ(stacked[i]->objectName(), forms[static_cast<int>(i)]);
    }
    // Indexes 0 to 3, Step1 to Step3, fill the whole content area. From index 4, Step4, the pages
    // are narrower than the content but must still lie wholly inside it.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stacked[i]->geometry(), content->rect()) << forms[static_cast<int>(i)].toStdString();
    }
    for (std::size_t i = 4; i < stacked.size(); ++i) {
        EXPECT_LT(stacked[i]->width(), content->width()) << forms[static_cast<int>(i)].toStdString();
        EXPECT_TRUE(content->rect().contains(stacked[i]->geometry())) << forms[static_cast<int>(i)].toStdString();
    }

    const auto& data = sharedData();
    EXPECT_EQ(data.step1ViewController, delegate.step1ViewController.get());
    EXPECT_EQ(data.step3ViewController, delegate.step3ViewController.get());
    EXPECT_EQ(data.step5bViewController, delegate.step5bViewController.get());
    EXPECT_EQ(data.step6ViewController, delegate.step6ViewController.get());
    EXPECT_EQ(data.optionsWindow, delegate.optionsWindow.get());
    EXPECT_EQ(data.reportWindow, delegate.reportWindow.get());
    EXPECT_EQ(data.mainWindow, delegate.window.get());
}

TEST_F(Startup, WithoutADiscOnlyPageOneShows)
{
    delegate.applicationDidFinishLaunching();
    const auto stacked = pages();
    EXPECT_TRUE(stacked[0]->isVisible());
    for (std::size_t i = 1; i < stacked.size(); ++i) {
        EXPECT_FALSE(stacked[i]->isVisible()) << stacked[i]->objectName().toStdString();
    }
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(Startup, ClosingTheMainWindowQuits)
{
    delegate.applicationDidFinishLaunching();
    bool quit = false;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    // The close is queued so that it happens once exec() is running. If closing does not end the
    // loop, the second timer does so after ten seconds with code 1, which turns a hang into a
    // failed expectation.
    QTimer::singleShot(0, [&] { delegate.window->close(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit);
}

// Kept under the build folder as an artifact of the run.
TEST_F(Startup, ScreenshotOfPageOneIsNotBlank)
{
    // Resized before the launch, so the pages are set up in a window that already has its final
    // size.
    delegate.window->resize(900, 640);
    delegate.applicationDidFinishLaunching();
    const QImage shot = delegate.window->grab().toImage();

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/page1.png");
    ASSERT_TRUE(shot.save(path));

    // Read back from disk, so the checks below cover the written PNG and not just the picture in
    // memory.
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), shot.size());
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough to count shades, and looks at a quarter of
    // the picture.
    for (int y = 0; y < saved.height(); y += 2) {
        for (int x = 0; x < saved.width(); x += 2) {
            colours.insert(saved.pixel(x, y));
        }
    }
    // Text and buttons bring many shades; an empty window has one or two.
    EXPECT_GT(colours.size(), 16);
}

} // namespace
