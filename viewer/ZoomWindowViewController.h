#pragma once

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <optional>

// The zoom overlay of a grid cell: the zoom in percent and the window in effect. Every update
// keeps the items it is not given; an update with no item empties the text.
class ZoomWindowViewController {
public:
    void updateZoomInfo(std::optional<std::int64_t> zoomLevel, std::optional<std::int64_t> windowLevel,
                        std::optional<std::int64_t> windowWidth);

    std::int64_t zoomLevel = 100;
    std::int64_t windowLevel = 0;
    std::int64_t windowWidth = 0;
    // The overlay's text field; not owned. Without it the values are still kept.
    QPointer<QLabel> zoomPercentText;
};
