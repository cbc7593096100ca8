#pragma once

#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QModelIndexList>

class PatientSelectCheckbox;
class PatientTableView;

// What assistive tools see of the patient table. Qt's own table interface reads column 0 from
// the model, which holds nothing there (the column shows each patient's box as a cell widget),
// and its Toggle action selects the row. This one reports column 0's cells as the patients'
// boxes, checkable and named after the patient, and toggles a box as a click does.
//
// Children are laid out as QTableView numbers them in its accessibility events: a row of column
// headers first, and a (hidden) row-header cell before each row's cells.
class PatientTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit PatientTableAccessible(PatientTableView* table);
    ~PatientTableAccessible() override;

    PatientTableAccessible(const PatientTableAccessible&) = delete;
    PatientTableAccessible& operator=(const PatientTableAccessible&) = delete;

    // Makes Qt use this interface for every patient table and PatientSelectCheckboxAccessible for
    // every patient box; once per process.
    static void install();

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The child index of a cell; -1 is the header row or column.
    int logicalIndex(int row, int column) const;

    // Tells assistive tools that the cell of the box's row changed its checked state: they follow
    // the cell, while the box itself sends its news for a widget they do not see in the table.
    static void announceBoxState(const PatientSelectCheckbox& box);
    // The cell that stands for the box in its table, or nullptr when it is in none.
    static QAccessibleInterface* cellOfBox(const PatientSelectCheckbox& box);

private:
    // The table, or nullptr once it is being destroyed.
    PatientTableView* table() const;
    // The selected cells, or the selected rows' first cells.
    QModelIndexList selection(bool rows) const;
    // Forgets the cells handed out: rows moved, so their positions name other patients.
    void forgetCells();

    // Child index to the id of its interface, which the accessibility cache owns.
    mutable QHash<int, QAccessible::Id> cells_;
};
