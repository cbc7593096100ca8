/*
 * Keeps two row lists, all rows of the file and those that pass the filter, and shows the second
 * through a model that reads it in place. Loading fills both, filtering rebuilds the second from
 * the first, and each ends by resetting the model.
 */
#include "viewer/MetaDataView.h"

#include "viewer/MetaDataModel.h"

#include <QHeaderView>

#include <algorithm>

namespace {

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The row lists are declared before model_, so they exist when setModel leads Qt to ask for the
// row count.
MetaDataView::MetaDataView(QWidget* parent) : QTableView(parent), model_(new MetaDataModel(*this, this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    // Fixed row heights keep a table of many thousand rows quick to refill.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
}

MetaDataView::~MetaDataView() = default;

void MetaDataView::loadMetaData(const std::vector<MetaDataRows::Row>& rows) {
    allMetaData.clear();
    allMetaData.reserve(rows.size());
    for (const auto& row : rows) {
        allMetaData.push_back({utf8(row[MetaDataRows::tagColumn]), utf8(row[MetaDataRows::vrColumn]),
                               utf8(row[MetaDataRows::nameColumn]), utf8(row[MetaDataRows::valueColumn])});
    }
    fileMetaData = allMetaData;
    reloadData();
}

void MetaDataView::filterMetaData(const QString& text) {
    fileMetaData.clear();
    // Starting from the full list, a shortened text brings back rows that a longer one hid, in
    // their loaded order.
    for (const auto& row : allMetaData) {
        const bool passes = text.isEmpty() || std::any_of(row.begin(), row.end(), [&text](const QString& column) {
                                return column.contains(text, Qt::CaseInsensitive);
                            });
        if (passes) {
            fileMetaData.push_back(row);
        }
    }
    reloadData();
}

void MetaDataView::reloadData() {
    model_->reloadData();
}
