/*
 * Reports the widget it is given to assistive tools under the window role, and recognises the
 * viewer's top-level widget.
 */
#include "viewer/ViewerWindowAccessible.h"

#include <QWidget>

ViewerWindowAccessible::ViewerWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

ViewerWindowAccessible::~ViewerWindowAccessible() = default;

bool ViewerWindowAccessible::isViewerWindow(const QWidget& widget) {
    return widget.isWindow() && widget.objectName() == QLatin1String("ImageViewer");
}
