#pragma once

#include "dicom/EraseMode.h"

// The viewer toolbar's choices that the cells read at each event: what each mouse button
// does, which images a new eraser covers, and whether stepping one cell moves the others.
class ImageToolbarController {
public:
    enum class buttonActions { window = 0, zoom = 1, stack = 2, move = 3, erase = 4 };
    enum class syncScroll { sync = 0, unsync = 1 };
    using eraseMode = EraseMode;

    buttonActions leftButtonAction = buttonActions::move;
    buttonActions rightButtonAction = buttonActions::window;
    eraseMode eraseMethod = eraseMode::single;
    syncScroll scrollMethod = syncScroll::sync;
};
