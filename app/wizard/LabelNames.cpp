/*
 * Gives each control the label's current text, then picks the buddy in list order.
 */
#include "app/wizard/LabelNames.h"

#include <QLabel>
#include <QWidget>

void LabelNames::nameAfter(QLabel& label, std::initializer_list<QWidget*> controls) {
    QWidget* buddy = nullptr;
    for (QWidget* control : controls) {
        control->setAccessibleName(label.text());
        if (!buddy && !control->isHidden()) {
            buddy = control;
        }
    }
    // With every control hidden the first is taken, so the list must not be empty.
    label.setBuddy(buddy ? buddy : *controls.begin());
}
