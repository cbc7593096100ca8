/*
 * Builds a read-only table of single-row selection whose header items hold a fixed identifier
 * beside the visible title, so callers can recognise a column without relying on its wording or
 * position.
 */
#include "app/PatientTableView.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include <array>
#include <memory>

namespace {

struct Column {
    const char* identifier;
    const char* title;
};

constexpr std::array<Column, 4> columns{{
    {"wizselect", ""},
    {"patnames", "Patient Name"},
    {"patientids", "Patient ID"},
    {"birthdates", "Birth Date"},
}};

} // namespace

PatientTableView::PatientTableView(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(static_cast<int>(columns.size()));
    for (int i = 0; i < columnCount(); ++i) {
        const auto& column = columns[static_cast<std::size_t>(i)];
        auto header = std::make_unique<QTableWidgetItem>(QString::fromUtf8(column.title));
        header->setData(Qt::UserRole, QString::fromUtf8(column.identifier));
        // The table owns the header item from this call on, so the unique_ptr has to let go of it.
        setHorizontalHeaderItem(i, header.release());
    }
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setVisible(false);
    // Per-column header settings need existing sections, so they come after setColumnCount.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    setColumnWidth(0, 36);
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(1, 320);
    setColumnWidth(2, 200);
}

QString PatientTableView::columnIdentifier(int column) const
{
    // A column outside the table, such as -1 or 4, has no header item and so yields an empty
    // string.
    const auto* header = horizontalHeaderItem(column);
    return header ? header->data(Qt::UserRole).toString() : QString();
}
