#include "app/wizard/MoreInfo.h"

#include <QEnterEvent>

MoreInfo::MoreInfo(QWidget* parent) : QLabel(parent) {
    setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    setCursor(Qt::PointingHandCursor);
}

void MoreInfo::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit pointerEntered();
}

void MoreInfo::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit pointerExited();
}
