#pragma once

class QWidget;

// The look of the panels (pages 4 to 6) that lie over page 3: an opaque
// window-coloured card with rounded corners, so page 3 does not show through.
void styleStepPanel(QWidget& page);
