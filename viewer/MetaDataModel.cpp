/*
 * Serves the view's shown rows to Qt straight from the view's own list, keeping no copy. Whoever
 * changes that list must call reloadData before Qt asks for cells again.
 */
#include "viewer/MetaDataModel.h"

#include "viewer/MetaDataView.h"

#include <array>

MetaDataModel::MetaDataModel(const MetaDataView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}

int MetaDataModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent counts 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(view_.fileMetaData.size());
}

int MetaDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant MetaDataModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the present list, so an index left from a longer one yields an
    // empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= 4) {
        return {};
    }
    return view_.fileMetaData[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
}

QVariant MetaDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const std::array<QString, 4> titles{QStringLiteral("Tag"), QStringLiteral("VR"), QStringLiteral("Name"),
                                               QStringLiteral("Value")};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 4) {
        return {};
    }
    return titles[static_cast<std::size_t>(section)];
}

void MetaDataModel::reloadData() {
    // The rows have already changed here; the reset makes Qt drop its old indexes and ask for the
    // counts anew.
    beginResetModel();
    endResetModel();
}
