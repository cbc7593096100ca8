/*
 * Describes one position of the patient table to assistive tools, working out each answer from the
 * live table when it is asked. The object keeps a guarded table pointer and two indexes, so it
 * speaks for whichever row now stands at that index. Negative indexes mark headers, and isBody()
 * and isValid() are the gates the other methods pass before they touch the table. Cells of the
 * check box column take their text, check state and action from the box that box() finds; other
 * cells fall back to the table's items and its selection.
 */
#include "app/patients/PatientTableCellAccessible.h"

#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientSelectCheckboxAccessible.h"
#include "app/patients/PatientTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>

PatientTableCellAccessible::PatientTableCellAccessible(PatientTableView* table, int row, int column)
    : table_(table), row_(row), column_(column) {}

// False once the table is destroyed, since the QPointer then reads null, or once the table has
// shrunk past the stored indexes. There is no lower bound, because -1 is a legal index for
// headers; code that needs a patient's cell must ask isBody() as well.
bool PatientTableCellAccessible::isValid() const {
    return table_ && row_ < table_->rowCount() && column_ < table_->columnCount();
}

QWindow* PatientTableCellAccessible::window() const {
    const auto* tableInterface = parent();
    return tableInterface ? tableInterface->window() : nullptr;
}

QAccessibleInterface* PatientTableCellAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(table_.data());
}

QAccessibleInterface* PatientTableCellAccessible::table() const {
    return parent();
}

// The test order matters: isValid() must pass before table_ is dereferenced. The column is matched
// by identifier, not by number, so this follows the header items.
PatientSelectCheckbox* PatientTableCellAccessible::box() const {
    return isBody() && isValid() && table_->columnIdentifier(column_) == QLatin1String("wizselect")
               ? table_->boxAt(row_)
               : nullptr;
}

QString PatientTableCellAccessible::text(QAccessible::Text t) const {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description)) {
        return {};
    }
    // The box sits in a cell widget and its column gets no table item, so the text must come from
    // the box's own accessible properties.
    if (const auto* checkbox = box()) {
        return t == QAccessible::Name ? checkbox->accessibleName() : checkbox->accessibleDescription();
    }
    if (t != QAccessible::Name) {
        return {};
    }
    // The spoken title wins over the displayed one. The check box column shows an empty title, so
    // without the first lookup its header would have no name; with it the name is "Select".
    if (row_ < 0 && column_ >= 0) {
        const auto* model = table_->model();
        const QString name = model->headerData(column_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? model->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString() : name;
    }
    if (isBody()) {
        const auto* item = table_->item(row_, column_);
        return item ? item->text() : QString();
    }
    return {};
}

// Screen coordinates, or an empty rectangle for a position that cannot be drawn.
QRect PatientTableCellAccessible::rect() const {
    if (!isValid()) {
        return {};
    }
    // visualRect() counts from the viewport's corner, scrolling included, so only the viewport's
    // screen position has to be added.
    if (isBody()) {
        const QRect cell = table_->visualRect(table_->model()->index(row_, column_));
        return cell.translated(table_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    const QHeaderView* header = row_ < 0 ? table_->horizontalHeader() : table_->verticalHeader();
    const int section = row_ < 0 ? column_ : row_;
    // The corner gives section -1 and stops here, as does a row header while the vertical header
    // is hidden.
    if (section < 0 || header->isHidden()) {
        return {};
    }
    const QPoint origin = header->mapToGlobal(QPoint(0, 0));
    // With the columns unscrolled and column 0 at 36 pixels, the header of column 1 starts at 36,
    // so its rectangle begins at origin.x() + 36.
    const int start = header->sectionViewportPosition(section);
    const int size = header->sectionSize(section);
    return header->orientation() == Qt::Horizontal ? QRect(origin.x() + start, origin.y(), size, header->height())
                                                   : QRect(origin.x(), origin.y() + start, header->width(), size);
}

// Reads only the indexes, so it answers even when the table is gone: (-1, 2) is a column header,
// (3, -1) a row header and (-1, -1) a pane.
QAccessible::Role PatientTableCellAccessible::role() const {
    if (isBody()) {
        return QAccessible::Cell;
    }
    if (row_ < 0 && column_ >= 0) {
        return QAccessible::ColumnHeader;
    }
    return column_ < 0 && row_ >= 0 ? QAccessible::RowHeader : QAccessible::Pane;
}

QAccessible::State PatientTableCellAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        return state;
    }
    const QRect shown(table_->viewport()->mapToGlobal(QPoint(0, 0)), table_->viewport()->size());
    state.invisible = !table_->isVisible() || !shown.intersects(rect());
    if (!isBody()) {
        return state;
    }
    const QModelIndex index = table_->model()->index(row_, column_);
    state.selectable = true;
    state.focusable = true;
    state.selected = isSelected();
    // The current cell is where the keyboard acts only while the table has the focus.
    state.focused = table_->hasFocus() && table_->currentIndex() == index;
    if (const auto* checkbox = box()) {
        // Adds to the state built so far, so a box's cell reports its check state alongside the
        // row's selection and focus.
        PatientSelectCheckboxAccessible::addCheckState(*checkbox, state);
        state.disabled = !checkbox->isEnabled();
    }
    return state;
}

// The casts are needed because the result is a void pointer: each base lies at its own address
// within the object, and the caller can no longer adjust it.
void* PatientTableCellAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface) {
        return static_cast<QAccessibleTableCellInterface*>(this);
    }
    if (type == QAccessible::ActionInterface) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

bool PatientTableCellAccessible::isSelected() const {
    return isBody() && isValid() && table_->selectionModel()->isSelected(table_->model()->index(row_, column_));
}

// Asks the table's own interface for the cell at row -1, so the header object comes from the table
// and is not created here. Headers themselves get an empty list.
QList<QAccessibleInterface*> PatientTableCellAccessible::columnHeaderCells() const {
    auto* tableInterface = table();
    auto* cells = tableInterface ? tableInterface->tableInterface() : nullptr;
    auto* header = cells && isBody() ? cells->cellAt(-1, column_) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QStringList PatientTableCellAccessible::actionNames() const {
    if (!isBody()) {
        return {};
    }
    return {toggleAction()};
}

// Actions may arrive after the row or table has gone, so validity is checked here although
// actionNames() does not check it.
void PatientTableCellAccessible::doAction(const QString& actionName) {
    if (actionName != toggleAction() || !isBody() || !isValid()) {
        return;
    }
    if (auto* checkbox = box()) {
        // A disabled box ignores it, as it would the mouse.
        checkbox->click();
        return;
    }
    // The other cells toggle their row's selection, as Qt's own cells do.
    auto* cells = table() ? table()->tableInterface() : nullptr;
    if (!cells) {
        return;
    }
    if (isSelected()) {
        cells->unselectRow(row_);
    } else {
        cells->selectRow(row_);
    }
}

// Only the box's cell names a key. The table's key handler clicks the row's box on Space whichever
// cell is current, so Space would not do what the toggle does on the other cells.
QStringList PatientTableCellAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == toggleAction() && box()) {
        return {QStringLiteral("Space")};
    }
    return {};
}
