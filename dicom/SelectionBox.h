#pragma once

#include "dicom/SelectState.h"

// The check box that shows whether a patient or a series is selected. The user interface owns it
// and the records only point to it; it is set on the main thread only.
class SelectionBox {
public:
    virtual ~SelectionBox() = default;

    virtual void showSelection(SelectState state) = 0;
};
