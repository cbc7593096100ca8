#pragma once

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

// The slice overlay of a grid cell: which image is shown, the modality, the series
// description, how many images of the series cannot be shown and, while the series loads,
// its progress. Every update keeps the items it is not given; an update with no item empties
// the text.
class SliceInfoViewController {
public:
    static constexpr std::int64_t notLoading = 999;

    void updateSliceInfo(std::optional<std::int64_t> sliceNumber, std::optional<std::int64_t> sliceMax,
                         std::optional<std::string> modality, std::optional<std::int64_t> loadPct,
                         std::optional<std::string> seriesDescription,
                         std::optional<std::int64_t> unshownImages = std::nullopt,
                         std::optional<std::int64_t> unshownForMemory = std::nullopt);

    // The overlay's text field; not owned. Without it the values are still kept.
    QPointer<QLabel> sliceInfoText;
    std::int64_t sliceNumber = 0;
    std::int64_t sliceMax = 0;
    std::string modality;
    std::int64_t loadPct = notLoading;
    // As shown: decoded by its file's character set (UTF-8).
    std::string seriesDescription;
    // Images of the series shown that could not be read or decoded: the stack lacks them,
    // though a run still writes their files.
    std::int64_t unshownImages = 0;
    // Of those, the ones that memory ran short for.
    std::int64_t unshownForMemory = 0;
};
