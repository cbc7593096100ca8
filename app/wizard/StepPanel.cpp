#include "app/wizard/StepPanel.h"

#include <QString>
#include <QWidget>

void styleStepPanel(QWidget& page) {
    page.setAttribute(Qt::WA_StyledBackground, true);
    page.setAutoFillBackground(true);
    // Selected by object name so that the children keep their own style.
    page.setStyleSheet(QStringLiteral("#%1 { background-color: palette(window); border: 1px solid palette(mid); "
                                      "border-radius: 5px; }")
                           .arg(page.objectName()));
}
