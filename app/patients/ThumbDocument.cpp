#include "app/patients/ThumbDocument.h"

#include <QApplication>
#include <QPalette>

ThumbDocument::ThumbDocument(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(dark);
}

ThumbDocument::~ThumbDocument() {
    // The document goes with its window: a focused thumbnail or box is let go without handing
    // the focus on to pages that are going too.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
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
