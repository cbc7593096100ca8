#include "app/patients/PatientSelectCheckbox.h"

PatientSelectCheckbox::PatientSelectCheckbox(QWidget* parent) : QCheckBox(parent) {
    setTristate(true);
    setText(QString());
    setEnabled(true);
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
    setCheckState(stateFor(state));
}

void PatientSelectCheckbox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
