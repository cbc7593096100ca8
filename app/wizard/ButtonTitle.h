#pragma once

#include <QString>

#include <string>

// A button title shown as typed: a '&' would otherwise mark a keyboard shortcut.
QString buttonTitle(const std::string& title);
