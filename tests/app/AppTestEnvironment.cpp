#include "AppTestEnvironment.h"

#include "app/shell/QtMainQueue.h"
#include "app/shell/StaleInput.h"
#include "platform/MainQueue.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says so for every window it cannot raise or size.
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    if (standardHandler != nullptr) {
        standardHandler(type, context, message);
    }
}

}  // namespace

QApplication& testApplication() {
    // Never destroyed: Qt does not survive tearing its application down
    // during static destruction, and the process ends right after the tests.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        standardHandler = qInstallMessageHandler(quietOffscreenNotices);
        auto made = std::make_unique<QApplication>(argc, argv);
        setMainQueue(std::make_shared<QtMainQueue>());
        StaleInput::setReadingPause(std::chrono::milliseconds(0));
        return made.release();
    }();
    return *application;
}

ReadingPause::ReadingPause(std::chrono::milliseconds pause) {
    StaleInput::setReadingPause(pause);
}

ReadingPause::~ReadingPause() {
    StaleInput::setReadingPause(std::chrono::milliseconds(0));
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return done();
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool quitsBy(const std::function<void()>& quitBy) {
    bool quit = false;
    const auto connection = QObject::connect(&testApplication(), &QCoreApplication::aboutToQuit, [&] { quit = true; });
    QTimer::singleShot(0, quitBy);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    const int status = QApplication::exec();
    // Quitting closes the windows, and the last one to close posts a second quit that the ended
    // loop never took: handled later, it would end every event loop the next tests open.
    QCoreApplication::removePostedEvents(&testApplication(), QEvent::Quit);
    QObject::disconnect(connection);
    return status == 0 && quit;
}

std::size_t AnsweringAlertPresenter::present(const Alert& alert) {
    std::function<void()> look;
    {
        const std::lock_guard lock(mutex_);
        shown_.push_back(alert);
        look = std::exchange(look_, nullptr);
    }
    if (look) {
        look();
    }
    const std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return 0;
    }
    const auto answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void AnsweringAlertPresenter::answerWith(std::size_t button) {
    const std::lock_guard lock(mutex_);
    answers_.push_back(button);
}

void AnsweringAlertPresenter::whileOpen(std::function<void()> look) {
    const std::lock_guard lock(mutex_);
    look_ = std::move(look);
}

std::vector<Alert> AnsweringAlertPresenter::shown() const {
    const std::lock_guard lock(mutex_);
    return shown_;
}

std::shared_ptr<AnsweringAlertPresenter> AnsweringAlertPresenter::install() {
    auto presenter = std::make_shared<AnsweringAlertPresenter>();
    setAlertPresenter(presenter);
    return presenter;
}

// Fontconfig keeps what it allocates for the life of the process, which
// LeakSanitizer reports once Qt has drawn text. Read only in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Qt splits large image work (format conversion, smooth scaling) over its own thread pool
// and waits for it inside the uninstrumented library, so ThreadSanitizer cannot see that
// hand-over and takes the pool's copies and frees of Qt's own buffers for races. Only the
// memory calls made from inside Qt are left out; our code's accesses are all still checked.
// Read only in ThreadSanitizer builds.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Gui.so.6\ncalled_from_lib:libQt6Core.so.6\n";
}
