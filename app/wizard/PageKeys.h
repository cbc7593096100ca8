#pragma once

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;

// The keyboard of a wizard page. Pages are plain widgets in the main window, not dialogs, so
// Qt gives them neither a default button nor a first focus:
// - Return (or Enter) that no control takes presses the focused push button, else the page's
//   default button, as a dialog does;
// - a page that shows takes the focus onto its first control in tab order, so Tab walks the
//   page from its top and a hidden page never keeps it.
//
//   PageKeys::install(*this, ContinueButton);   // in the page's constructor
class PageKeys : public QObject {
    Q_OBJECT

public:
    // Watches the page for as long as it lives; defaultButton may be nullptr (a page of choices).
    static void install(QWidget& page, QPushButton* defaultButton);

    // The page's first control that Tab reaches, or nullptr.
    static QWidget* firstControl(const QWidget& page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageKeys(QWidget& page, QPushButton* defaultButton);

    bool pressButtonFor(const QWidget& page);

    QPointer<QPushButton> defaultButton_;
};
