#pragma once

#include "anonymizer/PixelDecoding.h"
#include "dicom/ImgFile.h"
#include "dicom/Series.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/VRCode.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The options that decide what a rewritten file keeps.
struct RewriteOptions {
    bool anonImageDates = false;
    bool removeNonStandard = true;
    bool removePhysician = false;
    bool removePatientDemog = false;
    bool removeAllSQTags = false;
    std::optional<bool> wizAnonDOB;
    std::optional<bool> wizKeepBY;
};

// The new identity written into the files of one patient (or study): name and
// ID as the run formed them, and the birth date of the file being written.
struct RunIdentity {
    std::string anonName;
    std::uint32_t anonNameLen = 0;
    std::string anonID;
    std::uint32_t anonIDLen = 0;
    std::string anonDOB;
    // The character set of the file a name or ID was kept from; absent for a new one, which is
    // printable ASCII. Whoever sets a new name or ID clears it.
    std::optional<SpecificCharacterSet> keptNameSet;
    std::optional<SpecificCharacterSet> keptIDSet;

    // The name and ID as the report and the folder show them (UTF-8); the files get the bytes.
    std::string shownName() const {
        return keptNameSet ? keptNameSet->decode(anonName, vrCodeOf("PN")) : anonName;
    }
    std::string shownID() const { return keptIDSet ? keptIDSet->decode(anonID, vrCodeOf("LO")) : anonID; }
};

// The new file's bytes, or why there are none.
struct RewriteOutcome {
    std::vector<std::uint8_t> bytes;
    std::string error;

    bool ok() const { return error.empty(); }
};

// Builds the anonymized copy of one DICOM file from its bytes and the element
// records the reader made of them: new name, ID, dates and birth date, dropped
// elements, erasers burned into the pixels (decoding JPEG lossless first when
// needed), lengths recomputed.
class FileRewriter {
public:
    // Whether the data dictionary holds the element.
    using DictionaryLookup = std::function<bool(std::uint16_t group, std::uint16_t element)>;

    FileRewriter(RewriteOptions options, DictionaryLookup inDictionary, JpegStreamDecoder jpegDecoder);

    // Writes the new values and removal marks into the file's records and, when
    // the run's name or ID is empty, fills them from the file. The new bytes go
    // into `buffer` (emptied first), whose memory a caller may reuse file after file.
    RewriteOutcome rewrite(std::span<const std::uint8_t> source, ImgFile& file, const Series& series,
                           RunIdentity& identity, std::vector<std::uint8_t> buffer = {}) const;

private:
    bool removes(const TagInfo& record) const;
    std::string birthDate(const std::optional<std::string>& ownValue) const;

    RewriteOptions options_;
    DictionaryLookup inDictionary_;
    JpegStreamDecoder jpegDecoder_;
};
