#include "dicom/OpticalHelper.h"

#include "dicom/DICOMFileReader.h"
#include "dicom/Data.h"
#include "dicom/FolderScan.h"

void OpticalHelper::findOpticalVolume(std::int64_t passes) {
    findOpticalVolume(passes, DiscProbe());
}

void OpticalHelper::findOpticalVolume(std::int64_t passes, const DiscProbe& probe) {
    sharedData().opticalURL = probe.findOpticalVolume(passes);
}

void OpticalHelper::scanFiles(std::shared_ptr<ScanObserver> observer, std::shared_ptr<ScanCancel> cancel) {
    Data& data = sharedData();
    if (data.scanned || !data.fileURL || data.fileURL->empty()) {
        return;
    }
    // One reader for the whole scan; the scan keeps the observer alive for it.
    auto reader = std::make_shared<DICOMFileReader>(observer.get());
    auto scan =
        std::make_shared<FolderScan>(*data.fileURL, std::move(observer), std::move(cancel),
                                     [reader](const std::filesystem::path& file) { return reader->readFile(file); });
    data.scanQueue->async([scan] { scan->run(); });
}
