#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

// Presses and keys the user made while the main thread could not take them (a login it waited
// for) are aimed at what was shown then. Delivered later, they would land on whatever shows
// next: Return on page 5d's Start, a click where its button now stands, the default button of
// an alert. `discard()` takes every input event waiting so far and drops it; everything else
// waiting (painting, queued work) runs as it would have. Main thread only.
//
//   client->login(...);       // the window waited
//   StaleInput::discard();    // before the next page shows
class StaleInput : public QObject {
    Q_OBJECT

public:
    static void discard();

    // How long a question that lets identity out or starts an upload, and the button that starts
    // a run, take no press after they appear. Tests shorten it.
    static std::chrono::milliseconds readingPause();
    static void setReadingPause(std::chrono::milliseconds pause);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StaleInput();

    // An alert opened by work that runs while the input is taken takes its own input.
    QPointer<QWidget> modalAtStart_;
};
