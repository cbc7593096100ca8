#pragma once

#include <QLabel>
#include <QPointer>

// A link-styled label that shows an explanation beside it: while the pointer is over the link
// or over the explanation, and while the link has the keyboard focus. The explanation's room
// is kept while the link shows, so showing it moves nothing, not even the link from under the
// pointer. A screen reader reads the explanation as the link's description.
class MoreInfo : public QLabel {
    Q_OBJECT

public:
    explicit MoreInfo(QWidget* parent = nullptr);

    // The widget this link explains; it should lie right against the link, so that the
    // pointer goes from one to the other without leaving both.
    void explain(QLabel& explanation);

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows or hides the explanation for where the pointer and the focus are now.
    void follow();
    // Decided once the pointer's move is done: from the link to the explanation it leaves
    // one before it enters the other.
    void followLater();

    QPointer<QLabel> explanation_;
    bool pointerOnLink_ = false;
    bool pointerOnExplanation_ = false;
};
