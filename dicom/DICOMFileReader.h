#pragma once

#include "dicom/ImgFile.h"
#include "dicom/PatientTree.h"
#include "dicom/SourceFile.h"
#include "dicom/TagInfo.h"
#include "dicom/TransferSyntax.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ReaderObserver;

// Reads one DICOM file at a time: decides whether the bytes are DICOM, records every element
// with the byte positions of its parts, and hands the result to the filing into the patient
// tree.
//
// The bytes are untrusted. Every read goes through one bounds-checked helper; a read that would
// reach past the last byte ends the whole parse at once, at every level, keeping what was
// recorded before it.
class DICOMFileReader {
public:
    // A reader that files into a tree of its own, which no one else sees: for reading files
    // one at a time outside a scan.
    DICOMFileReader();
    // A reader that files what it reads into the tree; the observer (may be null) hears of
    // each new patient and series.
    explicit DICOMFileReader(PatientTree& tree, ReaderObserver* observer = nullptr);

    // Copies the bytes and decides whether they are DICOM (the "DICM" marker at 128, or a first
    // tag the dictionary knows) and where the data set begins.
    void loadData(std::span<const std::uint8_t> bytes);

    // Reads, parses and files one file into the tree. 1 when it was filed (or merged into a
    // record already in its series), 0 when it was not.
    std::int64_t readFile(const std::filesystem::path& url);
    // Why the file last given to readFile could not be read (it could not be opened, a read
    // failed, it was cut short, it is too large) or, for a DICOM file, could not be parsed to its
    // end (it is cut short, it is damaged); absent when it was read whole, or is not DICOM.
    const std::optional<std::string>& readFailure() const { return readFailure_; }
    // Replaces the reads of files' bytes (tests make them fail).
    void setReadChunk(SourceFile::ReadChunk readChunk) { readChunk_ = std::move(readChunk); }

    // Parses the data set from start to end, appending to currentFile->tagList at the top level
    // and to item itemIndex of currentTag inside a sequence.
    void readTags(std::uint32_t end, std::int64_t start, std::int64_t itemIndex);

    // Little-endian reads at ptrpos that advance it. Past the end of the bytes they return 0,
    // leave ptrpos unchanged and end the parse.
    std::uint8_t readByte();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();

    // Why the last parse could not read the data set to its end; absent when it could.
    const std::optional<std::string>& damage() const { return damage_; }

    // Frees the file's bytes.
    void releaseData();

    // The bytes being parsed; empty when no file is loaded.
    std::span<const std::uint8_t> rawData() const;

    std::int64_t ptrpos = 0;
    // The reader's own copy of the current file's bytes; null when no file is loaded. Left
    // uninitialised before it is filled: a scan reads hundreds of megabytes through it.
    std::unique_ptr<std::uint8_t[]> classData;
    std::size_t classDataSize = 0;
    bool noHead = false;
    bool isDICOM = false;
    // The file's encoding as the parse reads it now: the transfer syntax's, but implicit VR
    // inside a sequence of unknown VR.
    bool bigEndian = false;
    bool implicitVR = false;
    // The file's transfer syntax: from its first (0002,0010), implicit VR little endian for a
    // file without a header.
    TransferSyntax transferSyntax;
    // The sequence whose item readTags is filling; nullptr at the top level.
    TagInfo* currentTag = nullptr;
    std::shared_ptr<ImgFile> currentFile = std::make_shared<ImgFile>();

private:
    struct ElementHeader;

    // Decides, for the bytes now in classData, whether they are DICOM and where the data set
    // begins, and resets the per-file state.
    void startFile();
    void decideSyntax(std::span<const std::uint8_t> uid);
    // Reads the whole file straight into classData; false when it is not DICOM or cannot be read
    // (readFailure_ then says why).
    bool loadFile(const std::filesystem::path& url);

    // The one bounds check: count bytes at position, or nullopt (and the parse ends).
    std::optional<std::span<const std::uint8_t>> bytesAt(std::int64_t position, std::uint64_t count);
    std::optional<std::uint32_t> wordAt(std::int64_t position, bool bigEndianOrder, int width);
    std::optional<ElementHeader> readHeader(std::int64_t position, bool elementBigEndian);
    void decodeShortValue(TagInfo& record, std::span<const std::uint8_t> value);
    void walkItems(TagInfo& sequence, std::uint32_t end, bool elementBigEndian);
    bool walkFragments(TagInfo& pixelData, std::uint32_t end, bool elementBigEndian);
    std::optional<std::int64_t> skipItemContent(std::int64_t position, std::uint32_t end, bool elementBigEndian);
    // Keeps the first reason the data set cannot be read to its end.
    void damaged(std::string why);
    std::vector<TagInfo>* listOf(std::int64_t itemIndex);

    SourceFile::ReadChunk readChunk_;
    std::optional<std::string> readFailure_;
    std::unique_ptr<PatientTree> ownTree_;
    PatientTree* tree_ = nullptr;
    ReaderObserver* observer_ = nullptr;
    // Set when a read reached past the last byte; the parse unwinds from every level.
    bool cut_ = false;
    std::optional<std::string> damage_;
    bool syntaxDecided_ = false;
    // Sequences being walked, one inside the other.
    int nesting_ = 0;
};
