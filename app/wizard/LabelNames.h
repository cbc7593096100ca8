#pragma once

#include <initializer_list>

class QLabel;
class QWidget;

// Names controls after the label shown beside them, as a screen reader announces them. Where
// one label stands for two controls of which the wizard shows one (a text field or a pop-up),
// and where the label's text follows the wizard's answers, the pages name them again each time
// they change the label.
class LabelNames {
public:
    LabelNames() = delete;

    // The label's text becomes each control's accessible name, and the first shown control
    // becomes its buddy (the label points at it).
    static void nameAfter(QLabel& label, std::initializer_list<QWidget*> controls);
};
