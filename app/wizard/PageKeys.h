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
// - a default button that starts a run takes no press, key or click, for a reading pause after
//   the page shows: a second press meant for the page before lands there.
//
//   PageKeys::install(*this, ContinueButton);   // in the page's constructor
class PageKeys : public QObject {
    Q_OBJECT

public:
    enum class DefaultPress { atOnce, afterReadingPause };

    // Watches the page (or a dialog, which keeps its own focus) for as long as it lives;
    // defaultButton may be nullptr (a page of choices).
    static void install(QWidget& page, QPushButton* defaultButton, DefaultPress press = DefaultPress::atOnce);

    // The page's first control that Tab reaches, or nullptr.
    static QWidget* firstControl(const QWidget& page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageKeys(QWidget& page, QPushButton* defaultButton, DefaultPress press);

    bool pressButtonFor(const QWidget& page);
    bool pageEvent(QWidget& page, QEvent& event);

    QPointer<QPushButton> defaultButton_;
    const DefaultPress press_;
    // Runs while the page has just shown and its default button takes nothing.
    QTimer readingPause_;
};
