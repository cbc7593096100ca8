#include "viewer/SliceInfoViewController.h"

#include <algorithm>

void SliceInfoViewController::updateSliceInfo(std::optional<std::int64_t> sliceNumber,
                                              std::optional<std::int64_t> sliceMax, std::optional<std::string> modality,
                                              std::optional<std::int64_t> loadPct,
                                              std::optional<std::string> seriesDescription,
                                              std::optional<std::int64_t> unshownImages,
                                              std::optional<std::int64_t> unshownForMemory) {
    const bool empty = !sliceNumber && !sliceMax && !modality && !loadPct && !seriesDescription && !unshownImages &&
                       !unshownForMemory;
    this->sliceNumber = sliceNumber.value_or(this->sliceNumber);
    this->sliceMax = sliceMax.value_or(this->sliceMax);
    if (modality) {
        this->modality = std::move(*modality);
    }
    this->loadPct = loadPct.value_or(this->loadPct);
    if (seriesDescription) {
        this->seriesDescription = std::move(*seriesDescription);
    }
    this->unshownImages = unshownImages.value_or(this->unshownImages);
    this->unshownForMemory = unshownForMemory.value_or(this->unshownForMemory);
    if (!sliceInfoText) {
        return;
    }
    if (empty) {
        sliceInfoText->clear();
        return;
    }
    // The modality is a code string, one byte per character; the description comes decoded.
    QString text = QStringLiteral("Slice: %1 / %2\n%3\n%4")
                       .arg(this->sliceNumber)
                       .arg(this->sliceMax)
                       .arg(QString::fromLatin1(this->modality), QString::fromStdString(this->seriesDescription));
    if (this->unshownImages == 1) {
        text += QStringLiteral("\n1 image cannot be shown");
    } else if (this->unshownImages > 1) {
        text += QStringLiteral("\n%1 images cannot be shown").arg(this->unshownImages);
    }
    // A shortage of memory is no fault of the files: the user can free memory and load again.
    // On a line of its own, short enough for the overlay of a small cell.
    const std::int64_t forMemory = std::min(this->unshownForMemory, this->unshownImages);
    if (forMemory > 0) {
        text += QStringLiteral("\n%1 for lack of memory").arg(forMemory);
    }
    if (this->loadPct != notLoading) {
        text += QStringLiteral("\nLoading...%1%").arg(this->loadPct);
    }
    sliceInfoText->setText(text);
}
