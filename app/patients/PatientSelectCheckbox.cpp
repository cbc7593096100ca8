#include "app/patients/PatientSelectCheckbox.h"

#include "app/patients/PatientTableAccessible.h"

#include <QSignalBlocker>

PatientSelectCheckbox::PatientSelectCheckbox(QWidget* parent) : QCheckBox(parent) {
    setTristate(true);
    setText(QString());
    setEnabled(true);
    // The table's row takes the keyboard (Space there clicks the box), so Tab leaves the table
    // instead of stopping at every patient's box.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QCheckBox::stateChanged, this, [this] { PatientTableAccessible::announceBoxState(*this); });
}

Qt::CheckState PatientSelectCheckbox::stateFor(SelectState state) {
    switch (state) {
        case SelectState::allSelected:
            return Qt::Checked;
        case SelectState::someSelected:
            return Qt::PartiallyChecked;
        case SelectState::noneSelected:
            return Qt::Unchecked;
    }
    return Qt::Checked;
}

void PatientSelectCheckbox::showSelection(SelectState state) {
    // Showing the files' state is no choice of the user's: it must not act on the files again.
    const Qt::CheckState before = checkState();
    {
        const QSignalBlocker quiet(this);
        setCheckState(stateFor(state));
    }
    if (checkState() != before) {
        PatientTableAccessible::announceBoxState(*this);
    }
}

void PatientSelectCheckbox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
