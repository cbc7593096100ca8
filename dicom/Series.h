#pragma once

#include "dicom/Eraser.h"
#include "dicom/FilingSignal.h"
#include "dicom/ImageRef.h"
#include "dicom/ImgFile.h"
#include "dicom/IndexAdded.h"
#include "dicom/SelectState.h"
#include "dicom/SelectionBox.h"
#include "dicom/SeriesThumbnail.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One series of a study: its files in the order found, and the erasers drawn on it.
class Series {
public:
    using selectState = SelectState;

    Series() = default;
    Series(std::string UID, std::string modality);

    // Position of the file that holds the image, or -1. Images are named by their file, not by
    // instance number: numbers may repeat or be missing, and frames share their file's.
    std::int64_t indexOfImage(const ImageRef& image) const;
    // Position of the file with this SOP Instance UID, or -1; an empty UID matches none.
    std::int64_t indexOfInstance(const std::string& sopInstanceUID) const;
    // Appends the file unless it is the same image as a file already there (the same SOP
    // Instance UID): then it is merged into that record, which stays as it was.
    IndexAdded addFile(const std::shared_ptr<ImgFile>& file);
    SelectState selectionState() const;
    void removeEraser();

    std::string UID;
    std::string modality;
    std::string date;
    std::vector<std::shared_ptr<ImgFile>> FileList;
    std::vector<std::shared_ptr<ImgFile>> FailedFileList;
    std::int64_t maxseq = 0;
    std::int64_t minseq = 999999999;
    // The series' thumbnail, shared with the thumbnail worker while it loads it; emptying the
    // tree lets go of it. Its deleter hands it to the main thread, since it is a widget.
    std::shared_ptr<SeriesThumbnail> thumbView;
    // Owned by the thumbnail view it sits on; the series only refers to it.
    SelectionBox* selectBox = nullptr;
    std::optional<bool> invertGreyscale = false;
    std::vector<Eraser> erasers;
    std::int64_t dupFileCount = 0;
    // Notified once a new file of the series is filed, its values written.
    std::shared_ptr<FilingSignal> filed = std::make_shared<FilingSignal>();
};
