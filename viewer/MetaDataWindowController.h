#pragma once

#include "viewer/core/MetaDataRows.h"

#include <QWidget>

#include <optional>
#include <vector>

class GraphicsView;
class MetaDataView;
class QLineEdit;

// The metadata window, built from the form "MetaWindow": every element of one file with the
// dictionary's VR and name, and a search field that filters the rows on every edit.
class MetaDataWindowController : public QWidget {
    Q_OBJECT

public:
    explicit MetaDataWindowController(QWidget* parent = nullptr);
    ~MetaDataWindowController() override;

    // The file the cell shows (a multi-frame file as a whole): its rows, read under the
    // patient lock; nothing without a series or a file for the shown image.
    static std::optional<std::vector<MetaDataRows::Row>> rowsOfCell(GraphicsView& cell);
    // Shows the window with these rows, all of them whatever the search field holds.
    void showRows(const std::vector<MetaDataRows::Row>& rows);
    // No rows: the file they came from has left the patient tree.
    void clearRows();

    void filterMetaData();

    MetaDataView* metaDataView = nullptr;
    QLineEdit* metaSearchField = nullptr;

public slots:
    void searchAction();
};
