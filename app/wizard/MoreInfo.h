#pragma once

#include <QLabel>

// A link-styled label that reports the pointer entering and leaving it, so
// its page can show an explanation while the pointer is over it.
class MoreInfo : public QLabel {
    Q_OBJECT

public:
    explicit MoreInfo(QWidget* parent = nullptr);

signals:
    void pointerEntered();
    void pointerExited();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
