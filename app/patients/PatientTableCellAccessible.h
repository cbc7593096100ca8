#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTableCellInterface>
#include <QPointer>

class PatientSelectCheckbox;
class PatientTableView;

// One cell of the patient table as assistive tools see it: a column header (row -1), a row
// header (column -1, hidden), the corner (both -1), or a patient's cell. Column 0's cells stand
// for the patient's box: checkable, named after the patient, toggled as a click toggles the box.
class PatientTableCellAccessible : public QAccessibleInterface,
                                   public QAccessibleTableCellInterface,
                                   public QAccessibleActionInterface {
public:
    PatientTableCellAccessible(PatientTableView* table, int row, int column);
    ~PatientTableCellAccessible() override = default;

    PatientTableCellAccessible(const PatientTableCellAccessible&) = delete;
    PatientTableCellAccessible& operator=(const PatientTableCellAccessible&) = delete;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    bool isBody() const { return row_ >= 0 && column_ >= 0; }
    // The patient's box when this is a column 0 cell, else nullptr.
    PatientSelectCheckbox* box() const;

    QPointer<PatientTableView> table_;
    int row_;
    int column_;
};
