/*
 * Joins the disc probe, the file reader and the folder scan. scanFiles links a new reader to a new
 * scan through the callback from readingWith, and the queued task then owns the scan.
 */
#include "dicom/OpticalHelper.h"

#include "dicom/DICOMFileReader.h"
#include "dicom/FolderScan.h"
#include "dicom/ScanSession.h"
#include "platform/DispatchQueue.h"

std::optional<std::filesystem::path> OpticalHelper::findOpticalVolume(std::int64_t passes) {
    return findOpticalVolume(passes, DiscProbe());
}

std::optional<std::filesystem::path> OpticalHelper::findOpticalVolume(std::int64_t passes, const DiscProbe& probe) {
    return probe.findOpticalVolume(passes);
}

void OpticalHelper::scanFiles(PatientTree& tree, ScanSession& session, DispatchQueue& queue,
                              std::shared_ptr<ScanObserver> observer, std::shared_ptr<ScanCancel> cancel) {
    if (session.scanned || !session.fileURL || session.fileURL->empty()) {
        return;
    }
    // One reader for the whole scan; the scan keeps the observer alive for it.
    auto reader = std::make_shared<DICOMFileReader>(tree, observer.get());
    // Has to follow the reader's construction: the move here can leave observer null, and the
    // reader takes its raw pointer from it.
    auto scan = std::make_shared<FolderScan>(*session.fileURL, tree, session, std::move(observer), std::move(cancel),
                                             readingWith(std::move(reader)));
    queue.async([scan] { scan->run(); });
}

FolderScan::ReadFile OpticalHelper::readingWith(std::shared_ptr<DICOMFileReader> reader) {
    return [reader = std::move(reader)](const std::filesystem::path& file) -> FolderScan::ReadResult {
        const std::int64_t filed = reader->readFile(file);
        // Asked only after the read, and it wins over the count, so an unreadable file is not
        // reported as merely not filed.
        if (const auto& why = reader->readFailure()) {
            return FolderScan::ReadResult::failed(*why);
        }
        return filed;
    };
}
