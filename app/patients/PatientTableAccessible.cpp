/*
 * Maps the patient table onto a flat numbering of child interfaces. Lookups by position, point or
 * focus go through cellAt to child, which creates cells on demand and remembers their ids. Row
 * selection is read from and changed in the view itself, so no copy of it is kept here. A box's
 * state change is traced back to its row and column and announced as an event on the table. Cells
 * are bound to positions, so a model change drops them all.
 */
#include "app/patients/PatientTableAccessible.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientSelectCheckboxAccessible.h"
#include "app/patients/PatientTableCellAccessible.h"
#include "app/patients/PatientTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <memory>

namespace {

// Returning nullptr for other classes lets Qt go on to its other factories.
QAccessibleInterface* patientsFactory(const QString& className, QObject* object) {
    // The cache that asks takes ownership of what is returned.
    if (className == QLatin1String("PatientTableView")) {
        if (auto* table = qobject_cast<PatientTableView*>(object)) {
            return std::make_unique<PatientTableAccessible>(table).release();
        }
    }
    if (className == QLatin1String("PatientSelectCheckbox")) {
        if (auto* box = qobject_cast<PatientSelectCheckbox*>(object)) {
            return std::make_unique<PatientSelectCheckboxAccessible>(box).release();
        }
    }
    return nullptr;
}

}  // namespace

PatientTableAccessible::PatientTableAccessible(PatientTableView* table)
    : QAccessibleWidget(table, QAccessible::Table) {}

PatientTableAccessible::~PatientTableAccessible() {
    forgetCells();
}

void PatientTableAccessible::install() {
    // The initialiser of a function-local static runs once, even when threads race, so repeated
    // calls do not add the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(patientsFactory);
        return true;
    }();
    static_cast<void>(installed);
}

PatientTableView* PatientTableAccessible::table() const {
    return qobject_cast<PatientTableView*>(widget());
}

QModelIndexList PatientTableAccessible::selection(bool rows) const {
    const auto* view = table();
    if (!view) {
        return {};
    }
    // selectedRows gives one index per fully selected row, selectedIndexes one per cell: a
    // selected row of 4 columns counts as 1 or 4.
    return rows ? view->selectionModel()->selectedRows() : view->selectionModel()->selectedIndexes();
}

QAccessible::Role PatientTableAccessible::role() const {
    return QAccessible::Table;
}

int PatientTableAccessible::rowCount() const {
    const auto* view = table();
    return view ? view->rowCount() : 0;
}

int PatientTableAccessible::columnCount() const {
    const auto* view = table();
    return view ? view->columnCount() : 0;
}

int PatientTableAccessible::logicalIndex(int row, int column) const {
    // The added ones make room for the header row and header column. With 4 columns each row takes
    // 5 places, so (-1, 0) is 1, (0, 0) is 6 and (1, 2) is 13.
    return (row + 1) * (columnCount() + 1) + column + 1;
}

int PatientTableAccessible::childCount() const {
    return (rowCount() + 1) * (columnCount() + 1);
}

QAccessibleInterface* PatientTableAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // The cache may have dropped an interface whose id is still stored; the lookup then gives
    // nullptr and a new cell replaces the entry below.
    if (const auto known = cells_.constFind(index); known != cells_.constEnd()) {
        if (auto* cell = QAccessible::accessibleInterface(known.value())) {
            return cell;
        }
    }
    // Undoes logicalIndex: with 4 columns, index 13 gives row 13 / 5 - 1 = 1 and column 13 % 5 - 1
    // = 2. Index 0 is the corner, (-1, -1).
    const int row = index / (columnCount() + 1) - 1;
    const int column = index % (columnCount() + 1) - 1;
    auto cell = std::make_unique<PatientTableCellAccessible>(table(), row, column);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(cell.get());
    cells_.insert(index, id);
    return cell.release();  // owned by the accessibility cache
}

QAccessibleInterface* PatientTableAccessible::cellAt(int row, int column) const {
    // -1 is let through because it names the header row or column.
    if (row < -1 || row >= rowCount() || column < -1 || column >= columnCount()) {
        return nullptr;
    }
    return child(logicalIndex(row, column));
}

int PatientTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // tableCellInterface is not a const member, hence the cast.
    const auto* cell = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
    // A cell of another table has valid coordinates too, so the parent must match before they are
    // used.
    if (!cell || child->parent() != this) {
        return -1;
    }
    return logicalIndex(cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface* PatientTableAccessible::childAt(int x, int y) const {
    const auto* view = table();
    if (!view) {
        return nullptr;
    }
    const QPoint point(x, y);
    const auto* header = view->horizontalHeader();
    // The header lies outside the viewport and has its own coordinates, so it is tested before the
    // cells.
    if (header->isVisible() && header->rect().contains(header->mapFromGlobal(point))) {
        const int column = header->logicalIndexAt(header->mapFromGlobal(point));
        return column >= 0 ? cellAt(-1, column) : nullptr;
    }
    // indexAt expects viewport coordinates, not those of the table widget.
    const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(point));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* PatientTableAccessible::focusChild() const {
    const QModelIndex index = table() ? table()->currentIndex() : QModelIndex();
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

void* PatientTableAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) {
        // The table base lies at a different address from the first base, so the pointer must be
        // converted to it before it becomes a void pointer.
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QList<QAccessibleInterface*> PatientTableAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : selection(false)) {
        if (auto* cell = cellAt(index.row(), index.column())) {
            cells.append(cell);
        }
    }
    return cells;
}

int PatientTableAccessible::selectedCellCount() const {
    return static_cast<int>(selection(false).size());
}

QString PatientTableAccessible::columnDescription(int column) const {
    const auto* cell = cellAt(-1, column);
    // cellAt accepts column -1 and returns the corner cell, so the column is checked here as well.
    return cell && column >= 0 ? cell->text(QAccessible::Name) : QString();
}

QString PatientTableAccessible::rowDescription(int row) const {
    return table() ? table()->model()->headerData(row, Qt::Vertical).toString() : QString();
}

QList<int> PatientTableAccessible::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selection(true)) {
        rows.append(index.row());
    }
    return rows;
}

int PatientTableAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

bool PatientTableAccessible::isRowSelected(int row) const {
    return table() && table()->selectionModel()->isRowSelected(row, QModelIndex());
}

bool PatientTableAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    table()->selectRow(row);
    return true;
}

bool PatientTableAccessible::unselectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    const QModelIndex first = table()->model()->index(row, 0);
    // The Rows flag widens the single index to its whole row.
    table()->selectionModel()->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

QAccessibleInterface* PatientTableAccessible::cellOfBox(const PatientSelectCheckbox& box) {
    PatientTableView* view = nullptr;
    // The box need not be a direct child of the table, so the walk climbs until it meets one.
    for (QWidget* parent = box.parentWidget(); parent && !view; parent = parent->parentWidget()) {
        view = qobject_cast<PatientTableView*>(parent);
    }
    const int row = view ? view->rowOfBox(&box) : -1;
    auto* table = row >= 0 ? QAccessible::queryAccessibleInterface(view) : nullptr;
    auto* cells = table ? table->tableInterface() : nullptr;
    if (!cells) {
        return nullptr;
    }
    int column = 0;
    // Without a matching identifier, column ends at columnCount(), which cellAt in this class
    // answers with nullptr.
    while (column < view->columnCount() && view->columnIdentifier(column) != QLatin1String("wizselect")) {
        ++column;
    }
    return cells->cellAt(row, column);
}

void PatientTableAccessible::announceBoxState(const PatientSelectCheckbox& box) {
    auto* cell = cellOfBox(box);
    auto* table = cell ? cell->parent() : nullptr;
    if (!table) {
        return;
    }
    QAccessible::State changed;
    // In a state change event these bits tell which states changed, not their new values. Both are
    // set because a step to or from mixed can alter either.
    changed.checked = true;
    changed.checkStateMixed = true;
    QAccessibleStateChangeEvent event(table->object(), changed);
    // The event is sent for the table's object, so the child index is what points to the cell.
    event.setChild(table->indexOfChild(cell));
    QAccessible::updateAccessibility(&event);
}

void PatientTableAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
    // The kind of change is not looked at: cells are created again when next asked for.
    forgetCells();
}

void PatientTableAccessible::forgetCells() {
    for (const QAccessible::Id id : std::as_const(cells_)) {
        // The cache owns the cells, so they are deleted through it by id and not directly.
        QAccessible::deleteAccessibleInterface(id);
    }
    cells_.clear();
}
