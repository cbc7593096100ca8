#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QPushButton;
class QWidget;

// The keyboard of a wizard page. Pages are plain widgets in the main window, not dialogs, so
// Qt gives them neither a default button nor a first focus:
// - Return (or Enter) that no control takes presses the focused push button, else the page's
//   default button, as a dialog does;
// - a page that shows takes the focus onto its first control in tab order, so Tab walks the
//   page from its top and a hidden page never keeps it.
//
// - a held key's repeats press nothing, whatever their autorepeat flag says (HeldKeys);
// - a page that starts a run or changes what it writes takes no press, key or click, for a
//   reading pause after it shows: a second press meant for what showed before would land on
//   its default button, tick its first box or replace the text selected in its first field.
//
//   PageKeys::install(*this, ContinueButton);   // in the page's constructor
class PageKeys : public QObject {
    Q_OBJECT

public:
    enum class Presses { atOnce, afterReadingPause };

    // Watches the page (or a dialog, which keeps its own focus) for as long as it lives;
    // defaultButton may be nullptr (a page of choices).
    static void install(QWidget& page, QPushButton* defaultButton, Presses presses = Presses::atOnce);

    // The page's first control that Tab reaches, or nullptr.
    static QWidget* firstControl(const QWidget& page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageKeys(QWidget& page, QPushButton* defaultButton, Presses presses);

    bool pressButtonFor(const QWidget& page);
    bool pageEvent(QWidget& page, QEvent& event);
    bool inPage(const QObject* watched) const;

    QPointer<QPushButton> defaultButton_;
    const Presses presses_;
    // Runs while the page has just shown and takes no press.
    QTimer readingPause_;
};
