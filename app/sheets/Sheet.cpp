/*
 * Shows a dialog as a window-modal sheet and hides it again, without destroying it.
 */
#include "app/sheets/Sheet.h"

#include <QDialog>
#include <QWidget>

void beginSheet(QDialog& sheet, QWidget* window) {
    if (window == nullptr) {
        return;
    }
    if (sheet.parentWidget() != window) {
        // setParent replaces the window flags and hides the dialog, so it must come before show().
        sheet.setParent(window, sheet.windowFlags() | Qt::Sheet);
    }
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    sheet.raise();
    sheet.activateWindow();
}

void endSheet(QDialog& sheet, QWidget* window) {
    if (window == nullptr) {
        return;
    }
    sheet.hide();
}
