/*
 * Merges the given values into the kept ones, then rewrites the label from the merged set.
 */
#include "viewer/ZoomWindowViewController.h"

void ZoomWindowViewController::updateZoomInfo(std::optional<std::int64_t> zoomLevel,
                                              std::optional<std::int64_t> windowLevel,
                                              std::optional<std::int64_t> windowWidth) {
    // Judged by the arguments, since the members hold values in any case. With the initial
    // members, a zoom of 150 alone shows "Zoom: 150% WL: 0 WW: 0".
    const bool empty = !zoomLevel && !windowLevel && !windowWidth;
    this->zoomLevel = zoomLevel.value_or(this->zoomLevel);
    this->windowLevel = windowLevel.value_or(this->windowLevel);
    this->windowWidth = windowWidth.value_or(this->windowWidth);
    if (!zoomPercentText) {
        return;
    }
    if (empty) {
        zoomPercentText->clear();
        return;
    }
    zoomPercentText->setText(
        QStringLiteral("Zoom: %1% WL: %2 WW: %3").arg(this->zoomLevel).arg(this->windowLevel).arg(this->windowWidth));
}
