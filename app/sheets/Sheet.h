#pragma once

class QDialog;
class QWidget;

// A sheet is a dialog shown window-modal over the window it belongs to.
// Begins the sheet on window; without a window nothing happens.
void beginSheet(QDialog& sheet, QWidget* window);

// Ends the sheet begun on window and orders it out; without a window nothing
// happens.
void endSheet(QDialog& sheet, QWidget* window);
