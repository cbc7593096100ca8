#pragma once

#include "dicom/ImageFrame.h"
#include "dicom/PixelFragment.h"
#include "dicom/SourceFingerprint.h"
#include "dicom/TagInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One DICOM file of the patient tree: its image geometry, pixel format and window values, its
// frames and its top-level elements.
class ImgFile {
public:
    // The first top-level record with this tag (tagNumber()), or nullptr.
    TagInfo* findTag(std::uint32_t tag);
    const TagInfo* findTag(std::uint32_t tag) const;

    // Samples per Pixel (0028,0002) above 1 and Planar Configuration (0028,0006) 1: within a
    // frame all first samples come first, then all second samples, and so on (PS3.3
    // C.7.6.3.1.3). Any other or no Planar Configuration reads as colour by pixel.
    bool colourByPlane() const;

    std::filesystem::path url;
    // SOP Instance UID (0008,0018), pad removed; empty when the file has none. Only a file with
    // the same UID in the same series is the same image.
    std::string sopInstanceUID;
    // What the scan read at url; the run writes nothing from the file unless it still reads so.
    std::optional<SourceFingerprint> scanned;
    // Other files found holding this same image, merged into this record: not written again.
    std::vector<std::filesystem::path> duplicates;
    std::optional<std::int64_t> seq;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> bitsAlloc;
    std::optional<std::int64_t> pixelRepresentation;
    std::optional<std::int64_t> bitsStored;
    std::optional<std::int64_t> windowCenter;
    std::optional<std::int64_t> windowWidth;
    std::optional<std::int64_t> highValue;
    std::optional<std::int64_t> lowValue;
    std::optional<std::int64_t> rescaleIntercept;
    std::optional<double> rescaleSlope;
    std::optional<std::string> rescaleType = std::string();
    std::optional<std::int64_t> numFrames = 1;
    std::optional<bool> bigEndian = false;
    std::optional<bool> implicitVR = false;
    std::optional<bool> compressed = false;
    // Byte length of the pixel data; of the last fragment when encapsulated.
    std::optional<std::uint32_t> pixelSize;
    bool selectedForAnonymize = true;
    std::optional<double> sliceLocation;
    std::optional<bool> noImage;
    std::vector<ImageFrame> frameList;
    std::vector<TagInfo> tagList;
    // Encapsulated pixel data: the basic offset table item (the first item) and every fragment
    // after it, in file order. The Pixel Data record itself describes only the last fragment,
    // which is not enough to find a frame split over fragments or the frames of a multi-frame
    // file.
    std::optional<PixelFragment> basicOffsetTable;
    std::vector<PixelFragment> pixelFragments;
};
