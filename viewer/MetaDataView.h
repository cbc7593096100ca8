#pragma once

#include "viewer/core/MetaDataRows.h"

#include <QString>
#include <QTableView>

#include <array>
#include <vector>

class MetaDataModel;

// The metadata window's table. It holds every row of the loaded file and the rows shown
// after filtering.
class MetaDataView : public QTableView {
    Q_OBJECT

public:
    using Row = std::array<QString, 4>;

    explicit MetaDataView(QWidget* parent = nullptr);
    ~MetaDataView() override;

    // Replaces all rows with the file's; every row is shown.
    void loadMetaData(const std::vector<MetaDataRows::Row>& rows);
    // Shows the rows of which at least one column contains text, case aside; all of them
    // when text is empty.
    void filterMetaData(const QString& text);
    // The rows shown changed.
    void reloadData();

    std::vector<Row> fileMetaData;
    std::vector<Row> allMetaData;

private:
    MetaDataModel* model_;  // owned by this view as its Qt parent
};
