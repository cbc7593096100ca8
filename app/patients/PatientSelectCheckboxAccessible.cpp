/*
 * Presents a patient's check box to assistive tools by laying its check state over the generic
 * widget state and carrying out the toggle action as a click. Actions other than the toggle are
 * passed on to QAccessibleWidget.
 */
#include "app/patients/PatientSelectCheckboxAccessible.h"

#include "app/patients/PatientSelectCheckbox.h"

PatientSelectCheckboxAccessible::PatientSelectCheckboxAccessible(PatientSelectCheckbox* box)
    : QAccessibleWidget(box, QAccessible::CheckBox) {}

PatientSelectCheckbox* PatientSelectCheckboxAccessible::box() const {
    // Gives nullptr when the widget is gone or no longer has its derived type, as during
    // destruction, so callers test the result.
    return qobject_cast<PatientSelectCheckbox*>(widget());
}

void PatientSelectCheckboxAccessible::addCheckState(const PatientSelectCheckbox& box, QAccessible::State& state) {
    state.checkable = true;
    state.checked = box.checkState() == Qt::Checked;
    // Checked and mixed exclude each other: a partially checked box reports checked as false and
    // checkStateMixed as true.
    state.checkStateMixed = box.checkState() == Qt::PartiallyChecked;
}

QAccessible::State PatientSelectCheckboxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (const auto* checkbox = box()) {
        addCheckState(*checkbox, state);
    }
    return state;
}

QStringList PatientSelectCheckboxAccessible::actionNames() const {
    QStringList names;
    if (widget()->isEnabled()) {
        names << toggleAction();
    }
    // The toggle is listed ahead of the generic widget actions.
    return names + QAccessibleWidget::actionNames();
}

void PatientSelectCheckboxAccessible::doAction(const QString& actionName) {
    if (actionName != toggleAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // A disabled box ignores it, as it would the mouse.
    if (auto* checkbox = box()) {
        checkbox->click();
    }
}

QStringList PatientSelectCheckboxAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == toggleAction()) {
        return {QStringLiteral("Space")};
    }
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
