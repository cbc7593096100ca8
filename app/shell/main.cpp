#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"
#include "app/shell/QtAlertPresenter.h"
#include "app/shell/QtMainQueue.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane DICOM Anonymizer"));
    QApplication::setQuitOnLastWindowClosed(true);

    setMainQueue(std::make_shared<QtMainQueue>());
    setAlertPresenter(std::make_shared<QtAlertPresenter>());

    AppDelegate delegate;
    delegate.window->show();
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();

    // Work still running on the queues (a scan, a run, a portal request) is
    // not waited for, and nothing is saved on the way out.
    std::fflush(nullptr);
    std::_Exit(status);
}
