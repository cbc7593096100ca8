#include "viewer/ViewerWindowAccessible.h"

#include <QWidget>

#include <memory>

namespace {

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    auto* widget = className == QLatin1String("QWidget") ? qobject_cast<QWidget*>(object) : nullptr;
    if (widget && widget->isWindow() && widget->objectName() == QLatin1String("ImageViewer")) {
        // The cache that asks takes ownership of what is returned.
        return std::make_unique<ViewerWindowAccessible>(widget).release();
    }
    return nullptr;
}

}  // namespace

ViewerWindowAccessible::ViewerWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

ViewerWindowAccessible::~ViewerWindowAccessible() = default;

void ViewerWindowAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    static_cast<void>(installed);
}
