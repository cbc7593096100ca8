#include "dicom/PatientFiler.h"

#include "dicom/DICOMDict.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/ReaderObserver.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/TagLists.h"
#include "dicom/TagNumber.h"
#include "dicom/ValueText.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

namespace {

// The value text of a tag: the first top-level record's integer as decimal text, else its
// text as read (pad characters kept), else empty.
std::string valueText(const ImgFile& file, std::uint16_t group, std::uint16_t element) {
    const TagInfo* record = file.findTag(tagNumber(group, element));
    if (record == nullptr) {
        return {};
    }
    if (record->intValue) {
        return std::to_string(*record->intValue);
    }
    return record->stringValue.value_or(std::string());
}

// Values of the tags that decide where a file is filed and how it is shown.
struct ScanValues {
    explicit ScanValues(const ImgFile& file)
        : studyDate(valueText(file, 0x0008, 0x0020)),
          seriesDate(valueText(file, 0x0008, 0x0021)),
          modality(valueText(file, 0x0008, 0x0060)),
          patientName(valueText(file, 0x0010, 0x0010)),
          patientID(valueText(file, 0x0010, 0x0020)),
          birthDate(valueText(file, 0x0010, 0x0030)),
          studyUID(valueText(file, 0x0020, 0x000D)),
          seriesUID(valueText(file, 0x0020, 0x000E)),
          instanceNumber(valueText(file, 0x0020, 0x0013)),
          sliceLocation(valueText(file, 0x0020, 0x1041)),
          photometric(valueText(file, 0x0028, 0x0004)),
          numberOfFrames(valueText(file, 0x0028, 0x0008)),
          rows(valueText(file, 0x0028, 0x0010)),
          columns(valueText(file, 0x0028, 0x0011)),
          bitsAllocated(valueText(file, 0x0028, 0x0100)),
          bitsStored(valueText(file, 0x0028, 0x0101)),
          pixelRepresentation(valueText(file, 0x0028, 0x0103)),
          windowCenter(valueText(file, 0x0028, 0x1050)),
          windowWidth(valueText(file, 0x0028, 0x1051)),
          rescaleIntercept(valueText(file, 0x0028, 0x1052)),
          rescaleSlope(valueText(file, 0x0028, 0x1053)),
          rescaleType(valueText(file, 0x0028, 0x1054)),
          pixelData(valueText(file, 0x7FE0, 0x0010)),
          sopInstanceUID(valueText(file, 0x0008, 0x0018)) {}

    std::string studyDate, seriesDate, modality, patientName, patientID, birthDate, studyUID, seriesUID, instanceNumber,
        sliceLocation, photometric, numberOfFrames, rows, columns, bitsAllocated, bitsStored, pixelRepresentation,
        windowCenter, windowWidth, rescaleIntercept, rescaleSlope, rescaleType, pixelData, sopInstanceUID;
};

// Records for required patient tags the file lacks, placed before the first element that
// sorts after them and sharing its position: the file rewrite creates these elements there.
void insertMissingPatientTags(ImgFile& file) {
    for (const auto& required : TagLists::requiredPatientTags) {
        if (file.findTag(tagNumber(required.group, required.element)) != nullptr) {
            continue;
        }
        const auto after = std::find_if(file.tagList.begin(), file.tagList.end(), [&](const TagInfo& record) {
            return record.tagGroup > required.group ||
                   (record.tagGroup == required.group && record.tagItem > required.element);
        });
        if (after == file.tagList.end()) {
            continue;
        }
        TagInfo inserted(required.group, required.element, after->tagPosition, 0, 0, 0, 0, 0);
        inserted.vr = DICOMDict::sharedDictionary().vrCode(required.group, required.element);
        file.tagList.insert(after, std::move(inserted));
    }
}

bool isLocalizer(const ImgFile& file) {
    const TagInfo* modality = file.findTag(tagNumber(0x0008, 0x0060));
    const TagInfo* imageType = file.findTag(tagNumber(0x0008, 0x0008));
    return modality && modality->stringValue == "CT" && imageType && imageType->stringValue &&
           imageType->stringValue->starts_with("LOCALIZER");
}

void setIfPresent(std::optional<std::int64_t>& field, const ImgFile& file, std::uint16_t group, std::uint16_t element) {
    const TagInfo* record = file.findTag(tagNumber(group, element));
    if (record && record->intValue) {
        field = record->intValue;
    }
}

// The per-frame values of a multi-frame file, from item f - 1 of the per-frame functional
// groups, or of the shared ones when the file has no per-frame sequence.
std::vector<ImageFrame> framesOf(const ImgFile& file, std::int64_t numFrames) {
    const TagInfo* groups = file.findTag(tagNumber(0x5200, 0x9230));
    if (groups == nullptr) {
        groups = file.findTag(tagNumber(0x5200, 0x9229));
    }
    std::vector<ImageFrame> frames;
    for (std::int64_t f = 1; f <= numFrames; ++f) {
        ImageFrame frame;
        frame.seq = f;
        const auto text = [&](std::uint16_t group, std::uint16_t element) -> std::optional<std::string_view> {
            const TagInfo* record = groups ? groups->findNestedTag(tagNumber(group, element), f - 1) : nullptr;
            if (record == nullptr || !record->stringValue) {
                return std::nullopt;
            }
            return ValueText::firstValue(*record->stringValue);
        };
        if (const auto value = text(0x0020, 0x1041)) {
            frame.sliceLocation = ValueText::decimalNumber(*value);
        }
        if (const auto value = text(0x0028, 0x1050)) {
            frame.windowCenter = ValueText::integerPart(*value);
        }
        if (const auto value = text(0x0028, 0x1051)) {
            frame.windowWidth = ValueText::integerPart(*value);
        }
        if (const auto value = text(0x0028, 0x1052)) {
            frame.rescaleIntercept = ValueText::integerPart(*value);
        }
        if (const auto value = text(0x0028, 0x1053)) {
            frame.rescaleSlope = ValueText::decimalNumber(*value);
        }
        frames.push_back(frame);
    }
    return frames;
}

// This file's values written into its record.
void applyImageValues(ImgFile& target, Series& series, const ScanValues& values, const TransferSyntax& syntax,
                      std::uint64_t fileBytes) {
    using namespace ValueText;
    if (syntax.bigEndian()) {
        target.bigEndian = true;
    }
    if (syntax.implicitVR()) {
        target.implicitVR = true;
    }
    if (syntax.encapsulated()) {
        target.compressed = true;
    }
    if (!values.sliceLocation.empty()) {
        target.sliceLocation = decimalNumber(firstValue(values.sliceLocation));
    }
    if (!values.photometric.empty()) {
        series.invertGreyscale = trimmedAll(values.photometric) == "MONOCHROME1";
    }
    const std::pair<const std::string*, std::optional<std::int64_t>*> integers[] = {
        {&values.numberOfFrames, &target.numFrames},
        {&values.rows, &target.height},
        {&values.columns, &target.width},
        {&values.bitsAllocated, &target.bitsAlloc},
        {&values.bitsStored, &target.bitsStored},
        {&values.pixelRepresentation, &target.pixelRepresentation},
    };
    const std::pair<std::uint16_t, std::uint16_t> integerTags[] = {
        {0x0028, 0x0008}, {0x0028, 0x0010}, {0x0028, 0x0011}, {0x0028, 0x0100}, {0x0028, 0x0101}, {0x0028, 0x0103},
    };
    for (std::size_t i = 0; i < std::size(integers); ++i) {
        if (!integers[i].first->empty()) {
            setIfPresent(*integers[i].second, target, integerTags[i].first, integerTags[i].second);
        }
    }
    if (!values.windowCenter.empty()) {
        if (const auto center = integerPart(firstValue(values.windowCenter))) {
            target.windowCenter = center;
        }
    }
    if (!values.windowWidth.empty()) {
        if (const auto width = integerPart(firstValue(values.windowWidth))) {
            target.windowWidth = width;
        }
    }
    if (!values.rescaleIntercept.empty()) {
        target.rescaleIntercept = integerPart(firstValue(values.rescaleIntercept));
    }
    if (!values.rescaleSlope.empty()) {
        target.rescaleSlope = decimalNumber(firstValue(values.rescaleSlope));
    }
    if (!values.rescaleType.empty()) {
        target.rescaleType = std::string(trimmed(values.rescaleType));
    }
    if (!values.pixelData.empty()) {
        const auto size = integer(trimmed(values.pixelData), 0, 0xFFFFFFFF);
        if (size && *size != 0) {
            target.pixelSize = static_cast<std::uint32_t>(*size);
        }
    }
    const auto numFrames = target.numFrames.value_or(1);
    if (numFrames >= 2) {
        // Every frame takes at least one bit of the file, so a Number of Frames beyond that is
        // not believed: its records stop there instead of exhausting memory.
        const auto framesTheFileCanHold =
            static_cast<std::int64_t>(std::min<std::uint64_t>(fileBytes, 0xFFFFFFFFull) * 8);
        target.frameList = framesOf(target, std::min(numFrames, framesTheFileCanHold));
    }
}

// Every change to the tree is made under its lock, which the main thread holds while it reads
// the tree. The lock is released before each notice, which waits for the main thread:
// holding it there would deadlock against a main thread that is waiting for the lock.
void fileInto(PatientTree& tree, ReaderObserver* observer, const std::shared_ptr<ImgFile>& file,
              const ScanValues& values, const TransferSyntax& syntax, std::uint64_t fileBytes) {
    std::shared_ptr<PatientInfo> patient;
    IndexAdded patientAt;
    {
        const std::lock_guard lock(tree.mutex);
        patientAt = findOrAddPatient(tree.records, values.patientID, values.patientName);
        patient = tree.records[static_cast<std::size_t>(patientAt.index)];
        if (patientAt.added) {
            ++tree.nameCount;
            patient->DOB = values.birthDate;
            patient->characterSet = SpecificCharacterSet::of(*file);
        }
    }
    if (patientAt.added && observer) {
        mainQueue().sync([&] { observer->notifyNewPatient(patientAt.index); });
    }

    // The records are held, not found again by position: while a notice waits, the main
    // thread may empty the tree, and a position would then point past its lists.
    std::shared_ptr<Study> study;
    std::shared_ptr<Series> series;
    std::int64_t studyAt = 0;
    IndexAdded seriesAt;
    {
        const std::lock_guard lock(tree.mutex);
        studyAt = patient->studyIndex(values.studyUID);
        study = patient->StudyList[static_cast<std::size_t>(studyAt)];
        seriesAt = study->seriesIndex(values.seriesUID, values.modality);
        series = study->SeriesList[static_cast<std::size_t>(seriesAt.index)];
    }
    if (seriesAt.added && observer) {
        mainQueue().sync([&] { observer->createSeriesThumbnail(patientAt.index, studyAt, seriesAt.index); });
    }

    const std::lock_guard lock(tree.mutex);
    study->date = values.studyDate;
    series->date = values.seriesDate;
    // A file merged into the record of the same image leaves that record as it is: the record's
    // values and flags describe the file at the record's own path, which the run reads. The
    // parsed record gets its own file's values either way.
    const IndexAdded fileAt = series->addFile(file);
    applyImageValues(*file, *series, values, syntax, fileBytes);
    if (fileAt.added) {
        series->filed->notify();
    }
}

}  // namespace

PatientFiler::PatientFiler(PatientTree& tree, ReaderObserver* observer) : tree_(tree), observer_(observer) {}

std::int64_t PatientFiler::file(const std::shared_ptr<ImgFile>& parsedFile, const TransferSyntax& syntax,
                                std::uint64_t fileBytes) {
    ImgFile& parsed = *parsedFile;
    insertMissingPatientTags(parsed);
    const ScanValues values(parsed);
    parsed.noImage = parsed.findTag(tagNumber(0x7FE0, 0x0010)) == nullptr || isLocalizer(parsed);
    if (*parsed.noImage) {
        return 0;
    }
    if (!values.instanceNumber.empty()) {
        parsed.seq =
            ValueText::integer(ValueText::trimmed(values.instanceNumber), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
    }
    parsed.sopInstanceUID = std::string(ValueText::trimmedAll(values.sopInstanceUID));
    fileInto(tree_, observer_, parsedFile, values, syntax, fileBytes);
    return 1;
}
