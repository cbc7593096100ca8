#pragma once

#include "dicom/SelectState.h"
#include "dicom/SelectionBox.h"

#include <QCheckBox>

#include <memory>

class PatientInfo;

// A patient's check box in the patient table: on, off, or mixed when only some of the
// patient's series are selected. A click never leaves it mixed.
class PatientSelectCheckbox : public QCheckBox, public SelectionBox {
    Q_OBJECT

public:
    explicit PatientSelectCheckbox(QWidget* parent = nullptr);

    // The state a box shows for a patient whose series are in this state.
    static Qt::CheckState stateFor(SelectState state);

    // Shows the state without emitting a signal, so that nothing acts on it as on a click.
    void showSelection(SelectState state) override;

    std::weak_ptr<PatientInfo> patient;

protected:
    // off and mixed become on, on becomes off.
    void nextCheckState() override;
};
