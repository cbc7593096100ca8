#pragma once

#include "dicom/ImgFile.h"
#include "dicom/TransferSyntax.h"

#include <cstdint>
#include <memory>

class PatientTree;
class ReaderObserver;

// Files a parsed DICOM file into the patient tree: finds or adds its patient, study and series,
// and writes its image values into the record that stands for it there.
class PatientFiler {
public:
    PatientFiler(PatientTree& tree, ReaderObserver* observer);

    // Adds records for the required patient elements the file lacks, then files it. 1 when it was
    // filed (or merged into a record already in its series), 0 when it holds no image to show.
    std::int64_t file(const std::shared_ptr<ImgFile>& parsedFile, const TransferSyntax& syntax,
                      std::uint64_t fileBytes);

private:
    PatientTree& tree_;
    ReaderObserver* observer_;
};
