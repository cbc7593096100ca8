#pragma once

#include <QWidget>

// The document view of the thumbnail strip: one cell per series, side by side. Its cells are
// borrowed (thumbnail views belong to their series, spinner cells to their worker run), so it
// never deletes them: removing a cell, or the document itself, only takes the cell out.
class ThumbDocument : public QWidget {
    Q_OBJECT

public:
    explicit ThumbDocument(QWidget* parent = nullptr);
    ~ThumbDocument() override;

    // Takes every cell out of the document.
    void removeAllCells();

    // The first cell placed, or nullptr.
    QWidget* firstCell() const;
};
