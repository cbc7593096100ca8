#pragma once

#include <QAccessibleWidget>

class PatientSelectCheckbox;

// A patient's box as assistive tools see it. Qt's check box interface toggles with toggle(),
// which takes a mixed box off, where a click takes it on and never emits clicked: this one
// toggles by a click, so the files follow the box.
class PatientSelectCheckboxAccessible : public QAccessibleWidget {
public:
    explicit PatientSelectCheckboxAccessible(PatientSelectCheckbox* box);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The state shown for a box: checkable, and checked or mixed.
    static void addCheckState(const PatientSelectCheckbox& box, QAccessible::State& state);

private:
    PatientSelectCheckbox* box() const;
};
