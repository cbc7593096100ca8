#include "app/patients/ThumbDocument.h"

#include <QPalette>

ThumbDocument::ThumbDocument(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(dark);
}

ThumbDocument::~ThumbDocument() {
    removeAllCells();
}

void ThumbDocument::removeAllCells() {
    for (QWidget* cell : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        cell->setParent(nullptr);
    }
}

QWidget* ThumbDocument::firstCell() const {
    const auto cells = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return cells.isEmpty() ? nullptr : cells.front();
}
