#pragma once

#include <QAbstractTableModel>

class MetaDataView;

// The table's four columns over the rows its view shows (MetaDataView::fileMetaData).
class MetaDataModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit MetaDataModel(const MetaDataView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The view's rows changed as a whole.
    void reloadData();

private:
    const MetaDataView& view_;
};
