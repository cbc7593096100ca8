/*
 * Checks how files that were read are placed in the patient tree and which fields their records
 * receive. Most tests build a file in memory with imageFile, change a few elements and pass the
 * bytes to the fixture, which writes them to a temporary folder and calls readFile. The result is
 * 1 for a file that was filed and 0 for one that was not; the tests then look at the tree and at
 * the notices kept by the observer. The last test shares that tree and observer with a second
 * reader on a worker thread, where the tree's mutex guards access to the records.
 */
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientTree.h"
#include "dicom/PatientInfo.h"
#include "dicom/ReaderObserver.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"
#include "support/TestMainQueue.h"
#include "support/DicomBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Tag = std::pair<std::uint16_t, std::uint16_t>;
// (vr, value); a value of "-" leaves the element out, a US value is given in decimal.
using Elements = std::map<Tag, std::pair<std::string, std::string>>;

// An explicit VR little endian CT image with the given elements changed, in tag order.
std::vector<std::uint8_t> imageFile(const Elements& changes, std::string_view syntax = "1.2.840.10008.1.2.1") {
    // The map sorts by group and then element, so the file comes out in ascending tag order
    // however the changes are listed. The defaults agree with each other: 2 rows x 2 columns x 16
    // bits need the 8 bytes of pixel data. There is no SOP instance UID by default, so tests about
    // image identity add one.
    Elements elements = {
        {{0x0008, 0x0008}, {"CS", "ORIGINAL\\PRIMARY\\AXIAL"}},
        {{0x0008, 0x0020}, {"DA", "20240102"}},
        {{0x0008, 0x0021}, {"DA", "20240103"}},
        {{0x0008, 0x0060}, {"CS", "CT"}},
        {{0x0010, 0x0010}, {"PN", "DOE^JOHN"}},
        {{0x0010, 0x0020}, {"LO", "123"}},
        {{0x0010, 0x0030}, {"DA", "19700101"}},
        {{0x0020, 0x000D}, {"UI", "1.2.3.4"}},
        {{0x0020, 0x000E}, {"UI", "1.2.3.4.5"}},
        {{0x0020, 0x0013}, {"IS", "1 "}},
        {{0x0028, 0x0004}, {"CS", "MONOCHROME2 "}},
        {{0x0028, 0x0010}, {"US", "2"}},
        {{0x0028, 0x0011}, {"US", "2"}},
        {{0x0028, 0x0100}, {"US", "16"}},
        {{0x0028, 0x0101}, {"US", "12"}},
        {{0x0028, 0x0103}, {"US", "0"}},
        {{0x7FE0, 0x0010}, {"OW", std::string(8, '\0')}},
    };
    for (const auto& [tag, change] : changes) {
        // Replaces VR and value together, or adds an element the defaults lack.
        elements[tag] = change;
    }
    DicomBuilder file;
    file.fileMeta(syntax);
    for (const auto& [tag, element] : elements) {
        if (element.second == "-") {
            continue;
        }
        // US values are stored as binary numbers, so the decimal text is converted here; stoi
        // throws if it is not a number. Other values go to the builder as given, with any padding
        // the test wrote.
        if (element.first == "US") {
            file.us(tag.first, tag.second, static_cast<std::uint16_t>(std::stoi(element.second)));
        } else {
            file.element(tag.first, tag.second, element.first, element.second);
        }
    }
    // A closing element with the highest tag in the file, so the pixel data are followed by
    // something.
    return file.element(0xFFFC, 0xFFFC, "OB", std::string(2, '\0')).bytes();
}

// Writes each notice as text with its indices, so a test can compare the whole sequence at once.
// The vector has no lock: notices have to arrive on one thread, and the threaded test reads it
// only after the worker has ended and the queue is drained.
class RecordingObserver : public ReaderObserver {
public:
    void notifyNewPatient(std::int64_t patientIndex) override {
        events.push_back("patient " + std::to_string(patientIndex));
    }
    void createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex, std::int64_t seriesIndex) override {
        events.push_back("series " + std::to_string(patientIndex) + " " + std::to_string(studyIndex) + " " +
                         std::to_string(seriesIndex));
    }
    std::vector<std::string> events;
};

class ReaderFiling : public ::testing::Test {
protected:
    // The queue has to be installed before a file is read, because the notices to the observer
    // travel through it.
    void SetUp() override {
        setMainQueue(mainQueue_);
        clearTree();
    }
    void TearDown() override { clearTree(); }

    // Also called between the cases of a loop, so each one starts with no patients. It resets
    // neither the observer's events nor the file counter.
    void clearTree() { tree.clear(); }

    std::int64_t file(const std::vector<std::uint8_t>& bytes) {
        // The counter gives every file its own name in the order filed, starting with f0.dcm.
        // Tests rely on these names to tell which file a record describes.
        return reader.readFile(folder.write("f" + std::to_string(count_++) + ".dcm", bytes));
    }

    // Hands out the records without taking the tree's mutex, so it is for use only while no worker
    // is filing.
    std::vector<std::shared_ptr<PatientInfo>>& patients() { return tree.records; }

    // Takes the first series of the first study of the first patient and does not check that there
    // are no others. A missing level throws through at().
    Series& onlySeries() { return *patients().at(0)->StudyList.at(0)->SeriesList.at(0); }

    ImgFile& onlyFile() { return *onlySeries().FileList.at(0); }

    std::shared_ptr<TestMainQueue> mainQueue_ = std::make_shared<TestMainQueue>();
    TempFolder folder;
    RecordingObserver observer;
    PatientTree tree;
    // Declared after the tree and the observer because it is given both; members are destroyed in
    // reverse order, so the reader goes first.
    DICOMFileReader reader{tree, &observer};
    int count_ = 0;
};

}  // namespace

// The first two files share a series, the third opens a new series in the same study, and the
// fourth differs only in patient ID. That alone makes a second patient, even though its study and
// series UIDs equal those of the first.
TEST_F(ReaderFiling, FilesBuildPatientStudySeriesInOrderFound) {
    EXPECT_EQ(file(imageFile({{{0x0020, 0x0013}, {"IS", "2 "}}})), 1);
    EXPECT_EQ(file(imageFile({{{0x0008, 0x0021}, {"DA", "20240109"}}})), 1);
    EXPECT_EQ(file(imageFile({{{0x0020, 0x000E}, {"UI", "9.9"}}})), 1);
    EXPECT_EQ(file(imageFile({{{0x0010, 0x0020}, {"LO", "456 "}}})), 1);

    ASSERT_EQ(patients().size(), 2u);
    EXPECT_EQ(tree.nameCount, 2);
    EXPECT_EQ(patients()[0]->DOB, "19700101");
    EXPECT_EQ(patients()[1]->ID, "456 ") << "pad characters are kept";
    const auto& study = *patients()[0]->StudyList.at(0);
    ASSERT_EQ(study.SeriesList.size(), 2u);
    const auto& series = *study.SeriesList[0];
    ASSERT_EQ(series.FileList.size(), 2u);
    // Images stay in the order they were filed and are not sorted by instance number, hence 2
    // before 1.
    EXPECT_EQ(series.FileList[0]->seq, 2);
    EXPECT_EQ(series.FileList[1]->seq, 1);
    // The series date follows the second file, replacing the default 20240103, while the study
    // date comes from its own element.
    EXPECT_EQ(series.date, "20240109");
    EXPECT_EQ(study.date, "20240102");
    EXPECT_EQ(series.modality, "CT");
    EXPECT_EQ(series.FileList[0]->url.filename(), "f0.dcm");
    // A notice is sent when a patient or series is new, so the second file causes none. The three
    // numbers are the patient, study and series indices.
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"patient 0", "series 0 0 0", "series 0 0 1", "patient 1", "series 1 0 0"}));
}

// The same image in another encoding merges into the first record, which keeps describing the
// file at its own path: the run reads that file with the record's positions and flags.
TEST_F(ReaderFiling, SameImageTwiceIsMergedIntoTheFirstRecordUnchangedAndStillCounts) {
    // The shared SOP instance UID marks both files as one image. The copy also gets a window
    // centre, which would show up in the first record if the merge took over any of its fields.
    const Elements instance = {{{0x0008, 0x0018}, {"UI", "1.2.3.4.5.1"}}};
    Elements bigEndianCopy = instance;
    bigEndianCopy[{0x0028, 0x1050}] = {"DS", "40"};
    EXPECT_EQ(file(imageFile(instance)), 1);
    // A duplicate returns 1 just like a new image, although the series still holds one file.
    EXPECT_EQ(file(imageFile(bigEndianCopy, "1.2.840.10008.1.2.2")), 1);
    ASSERT_EQ(onlySeries().FileList.size(), 1u);
    EXPECT_EQ(onlySeries().dupFileCount, 1);
    EXPECT_EQ(onlyFile().url.filename(), "f0.dcm");
    EXPECT_EQ(onlyFile().bigEndian, false);
    EXPECT_EQ(onlyFile().windowCenter, std::nullopt);
    ASSERT_TRUE(onlyFile().scanned.has_value());
    // The recorded size has to be that of f0.dcm, since the record's positions apply to that file.
    // The copy is remembered by path only.
    EXPECT_EQ(onlyFile().scanned->size, std::filesystem::file_size(folder.path() / "f0.dcm"));
    ASSERT_EQ(onlyFile().duplicates.size(), 1u);
    EXPECT_EQ(onlyFile().duplicates[0].filename(), "f1.dcm");
}

// The SOP instance UID decides whether two images are the same, not the instance number. The first
// two files share number 1 and the third has none, yet all three are kept and no duplicate is
// counted.
TEST_F(ReaderFiling, DifferentImagesWithOneInstanceNumberAreEachFiled) {
    EXPECT_EQ(file(imageFile({{{0x0008, 0x0018}, {"UI", "1.2.3.4.5.1"}}})), 1);
    EXPECT_EQ(file(imageFile({{{0x0008, 0x0018}, {"UI", "1.2.3.4.5.2"}}})), 1);
    EXPECT_EQ(file(imageFile({{{0x0008, 0x0018}, {"UI", "1.2.3.4.5.3"}}, {{0x0020, 0x0013}, {"IS", "-"}}})), 1);
    ASSERT_EQ(onlySeries().FileList.size(), 3u);
    EXPECT_EQ(onlySeries().FileList[1]->sopInstanceUID, "1.2.3.4.5.2");
    EXPECT_EQ(onlySeries().dupFileCount, 0);
}

// These files have neither a SOP instance UID nor a usable number, so nothing identifies them as
// copies. "x1" is not read as a number and leaves seq empty, just as a missing element does.
TEST_F(ReaderFiling, UnnumberedFilesAreAlwaysAppended) {
    file(imageFile({{{0x0020, 0x0013}, {"IS", "-"}}}));
    file(imageFile({{{0x0020, 0x0013}, {"IS", "-"}}}));
    file(imageFile({{{0x0020, 0x0013}, {"IS", "x1"}}}));
    ASSERT_EQ(onlySeries().FileList.size(), 3u);
    EXPECT_EQ(onlySeries().FileList[2]->seq, std::nullopt);
}

TEST_F(ReaderFiling, FilesThatAreNotImagesAreNotFiled) {
    struct Case {
        const char* what;
        Elements changes;
        std::int64_t expected;
    };
    // A file is refused when it has no pixel data, or when its modality is exactly "CT" and its
    // image type begins with LOCALIZER. The word in a later value, another modality, or "CT " with
    // a trailing space all let the file through.
    const std::vector<Case> cases = {
        {"no pixel data", {{{0x7FE0, 0x0010}, {"OW", "-"}}}, 0},
        {"CT localizer", {{{0x0008, 0x0008}, {"CS", "LOCALIZER"}}}, 0},
        {"CT localizer, longer text", {{{0x0008, 0x0008}, {"CS", "LOCALIZER\\X "}}}, 0},
        {"localizer word later", {{{0x0008, 0x0008}, {"CS", "DERIVED\\PRIMARY\\LOCALIZER "}}}, 1},
        {"MR localizer", {{{0x0008, 0x0008}, {"CS", "LOCALIZER"}}, {{0x0008, 0x0060}, {"CS", "MR"}}}, 1},
        {"CT with padding", {{{0x0008, 0x0008}, {"CS", "LOCALIZER"}}, {{0x0008, 0x0060}, {"CS", "CT "}}}, 1},
        {"no image type", {{{0x0008, 0x0008}, {"CS", "-"}}}, 1},
    };
    for (const auto& c : cases) {
        clearTree();
        EXPECT_EQ(file(imageFile(c.changes)), c.expected) << c.what;
        // As the tree was cleared, the expected result is also the number of patients: a refused
        // file must not leave an empty patient behind.
        EXPECT_EQ(patients().size(), static_cast<std::size_t>(c.expected)) << c.what;
    }
    EXPECT_EQ(file({'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'}), 0);
    // A path that cannot be opened gives 0 like any other refused file, and no exception.
    EXPECT_EQ(reader.readFile(folder.path() / "missing.dcm"), 0);
    EXPECT_EQ(reader.classData, nullptr) << "the buffer is released";
}

// The reader adds placeholder records for a missing patient name and ID. They go in tag order
// directly before the birth date, the next element actually present.
TEST_F(ReaderFiling, MissingPatientTagsAreInsertedBeforeTheNextElement) {
    ASSERT_EQ(file(imageFile({{{0x0010, 0x0010}, {"PN", "-"}}, {{0x0010, 0x0020}, {"LO", "-"}}})), 1);
    EXPECT_EQ(patients().at(0)->Name, "");
    EXPECT_EQ(patients().at(0)->ID, "");
    const auto& tags = onlyFile().tagList;
    const auto birth = std::find_if(tags.begin(), tags.end(),
                                    [](const TagInfo& t) { return t.tagGroup == 0x0010 && t.tagItem == 0x0030; });
    ASSERT_NE(birth, tags.end());
    // Makes sure two records precede the birth date, so the steps back in the loop stay inside the
    // list.
    ASSERT_GE(birth - tags.begin(), 2);
    for (const auto& [offset, element] : {std::pair{2, 0x0010}, std::pair{1, 0x0020}}) {
        const TagInfo& inserted = *(birth - offset);
        EXPECT_EQ(inserted.tagItem, element);
        // A placeholder borrows the position of the next element and has length 0, so position
        // plus length still leads to that element. An empty nested flag and a missing text set it
        // apart from an element that was read.
        EXPECT_EQ(inserted.tagPosition, birth->tagPosition);
        EXPECT_EQ(inserted.totalLength, 0u);
        EXPECT_EQ(inserted.valuePosition, 0);
        EXPECT_EQ(inserted.stringValue, std::nullopt);
        EXPECT_EQ(inserted.nested, std::nullopt);
    }
    EXPECT_EQ((birth - 2)->vr, vrCodeOf("PN"));
    EXPECT_EQ((birth - 1)->vr, vrCodeOf("LO"));
}

TEST_F(ReaderFiling, ImageFieldsFromTheirValueTexts) {
    struct Case {
        Elements changes;
        std::optional<std::int64_t> windowCenter, windowWidth, rescaleIntercept;
        std::optional<double> rescaleSlope, sliceLocation;
    };
    // Only the first of several values counts: "40\400" gives 40. Whole-number fields drop the
    // fraction towards zero, so "-600.7" becomes -600 and "0.5" becomes 0, while slope and slice
    // location keep theirs. Spaces and a trailing NUL are tolerated and "1e2" is read as 100, but
    // "abc" and "1,5" leave the field empty.
    const std::vector<Case> cases = {
        {{{{0x0028, 0x1050}, {"DS", "40\\400"}}, {{0x0028, 0x1051}, {"DS", "400\\1500"}}},
         40,
         400,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {{{{0x0028, 0x1050}, {"DS", "-600.7"}}, {{0x0028, 0x1052}, {"DS", "-1024 "}}},
         -600,
         std::nullopt,
         -1024,
         std::nullopt,
         std::nullopt},
        {{{{0x0028, 0x1052}, {"DS", "-1024.0 "}}, {{0x0028, 0x1053}, {"DS", "1e2"}}},
         std::nullopt,
         std::nullopt,
         -1024,
         100.0,
         std::nullopt},
        {{{{0x0028, 0x1052}, {"DS", "0.5"}}, {{0x0020, 0x1041}, {"DS", " -12.5\\3"}}},
         std::nullopt,
         std::nullopt,
         0,
         std::nullopt,
         -12.5},
        {{{{0x0028, 0x1050}, {"DS", "abc"}},
          {{0x0028, 0x1053}, {"DS", "1,5"}},
          {{0x0020, 0x1041}, {"DS", std::string("7\0", 2)}}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         7.0},
    };
    for (const auto& c : cases) {
        clearTree();
        ASSERT_EQ(file(imageFile(c.changes)), 1);
        const auto& image = onlyFile();
        EXPECT_EQ(image.windowCenter, c.windowCenter);
        EXPECT_EQ(image.windowWidth, c.windowWidth);
        EXPECT_EQ(image.rescaleIntercept, c.rescaleIntercept);
        EXPECT_EQ(image.rescaleSlope, c.rescaleSlope);
        EXPECT_EQ(image.sliceLocation, c.sliceLocation);
    }
}

TEST_F(ReaderFiling, GeometryPixelSizeAndGreyInversion) {
    // Both texts carry padding on purpose: "MONOCHROME1 " must still be recognised and " HU " must
    // be stored as "HU".
    ASSERT_EQ(file(imageFile({{{0x0028, 0x0004}, {"CS", "MONOCHROME1 "}}, {{0x0028, 0x1054}, {"LO", " HU "}}})), 1);
    const auto& image = onlyFile();
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.bitsAlloc, 16);
    EXPECT_EQ(image.bitsStored, 12);
    EXPECT_EQ(image.pixelRepresentation, 0);
    // 2 rows x 2 columns x 2 bytes. The frame count below is 1 because the file has no number of
    // frames element.
    EXPECT_EQ(image.pixelSize, 8u);
    EXPECT_EQ(image.numFrames, 1);
    EXPECT_EQ(image.rescaleType, "HU");
    EXPECT_EQ(image.noImage, false);
    EXPECT_EQ(image.implicitVR, false);
    EXPECT_EQ(onlySeries().invertGreyscale, true);

    // The inversion flag belongs to the series rather than the image, so a second file with the
    // other photometric interpretation changes it for both.
    file(imageFile({{{0x0028, 0x0004}, {"CS", "MONOCHROME2"}}, {{0x0020, 0x0013}, {"IS", "2"}}}));
    EXPECT_EQ(onlySeries().invertGreyscale, false) << "the last file filed decides";
}

TEST_F(ReaderFiling, TransferSyntaxFlags) {
    struct Case {
        std::string syntax;
        bool bigEndian, implicitVR, compressed;
    };
    // The explicit length of 18 keeps the NUL that pads the 17-character UID; without it the
    // literal would stop at the NUL, and the padded form would go untested. In the JPEG case the
    // pixel data are still 8 plain bytes, so the compressed flag has to come from the syntax
    // alone.
    const std::vector<Case> cases = {
        {std::string("1.2.840.10008.1.2\0", 18), false, true, false},
        {"1.2.840.10008.1.2.2", true, false, false},
        {"1.2.840.10008.1.2.4.70", false, false, true},
    };
    for (const auto& c : cases) {
        clearTree();
        ASSERT_EQ(file(imageFile({}, c.syntax)), 1) << c.syntax;
        EXPECT_EQ(onlyFile().bigEndian, c.bigEndian) << c.syntax;
        EXPECT_EQ(onlyFile().implicitVR, c.implicitVR) << c.syntax;
        EXPECT_EQ(onlyFile().compressed, c.compressed) << c.syntax;
        // Shows that the values were decoded in the right byte order: 2 read with its bytes
        // swapped would be 512.
        EXPECT_EQ(onlyFile().height, 2) << c.syntax;
    }
}

TEST_F(ReaderFiling, HeaderlessFileIsFiledAsImplicit) {
    DicomBuilder bytes;
    // The bytes begin directly with the first data element, without preamble, "DICM" or meta
    // group, so no transfer syntax is given. Implicit VR stores no VR in the file, and the reader
    // has to find it from the tag.
    bytes.implicitLE()
        .element(0x0008, 0x0060, "CS", "MR")
        .element(0x0010, 0x0010, "PN", "A^B ")
        .element(0x0020, 0x000E, "UI", "1.2")
        .element(0x7FE0, 0x0010, "OW", std::string(4, 'x'))
        .element(0xFFFC, 0xFFFC, "OB", "..");
    ASSERT_EQ(file(bytes.bytes()), 1);
    EXPECT_EQ(onlyFile().implicitVR, true);
    EXPECT_EQ(patients()[0]->Name, "A^B ");
    EXPECT_EQ(onlySeries().modality, "MR");
}

TEST_F(ReaderFiling, MultiFrameFilesGetOneRecordPerFrame) {
    const auto multiFrame = [](bool perFrame) {
        DicomBuilder bytes;
        bytes.fileMeta("1.2.840.10008.1.2.1");
        bytes.element(0x0008, 0x0060, "CS", "MR").element(0x0020, 0x000E, "UI", "7.7");
        bytes.element(0x0020, 0x0013, "IS", "1 ").element(0x0028, 0x0008, "IS", "3 ");
        // Element 9230 is the per-frame functional groups sequence, with one item for each frame;
        // 9229 is the shared one, with a single item. Each item holds the window values one
        // sequence deeper, in (0028,9132).
        bytes.beginSequence(0x5200, perFrame ? 0x9230 : 0x9229);
        for (int frame = 0; frame < (perFrame ? 3 : 1); ++frame) {
            bytes.beginItem().beginSequence(0x0028, 0x9132).beginItem();
            // Gives each frame its own centre: 100.6, 101.6 and 102.6, which are cut to 100, 101
            // and 102. The second value, 9, has to be ignored.
            bytes.element(0x0028, 0x1050, "DS", std::to_string(100 + frame) + ".6\\9");
            bytes.element(0x0028, 0x1051, "DS", "500 ");
            bytes.endItem().endSequence().endItem();
        }
        bytes.endSequence();
        bytes.element(0x7FE0, 0x0010, "OW", std::string(24, '\0'));
        return bytes.element(0xFFFC, 0xFFFC, "OB", "..").bytes();
    };
    ASSERT_EQ(file(multiFrame(true)), 1);
    const auto& frames = onlyFile().frameList;
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        // Frame records are numbered from 1, while the list index starts at 0.
        EXPECT_EQ(frames[f].seq, static_cast<std::int64_t>(f + 1));
        EXPECT_EQ(frames[f].windowCenter, 100 + static_cast<std::int64_t>(f));
        EXPECT_EQ(frames[f].windowWidth, 500);
    }
    EXPECT_EQ(file(multiFrame(true)), 1);
    EXPECT_EQ(onlyFile().frameList.size(), 3u) << "met again, its frames are not doubled";

    clearTree();
    ASSERT_EQ(file(multiFrame(false)), 1);
    // The number of records follows the frame count of 3, not the number of items, which is only
    // one here.
    ASSERT_EQ(onlyFile().frameList.size(), 3u);
    EXPECT_EQ(onlyFile().frameList[0].windowCenter, 100);
    EXPECT_EQ(onlyFile().frameList[1].windowCenter, std::nullopt);
    EXPECT_EQ(onlyFile().frameList[2].seq, 3);
}

TEST_F(ReaderFiling, NumberOfFramesBeyondWhatTheFileHoldsMakesNoMoreFrameRecords) {
    // Only the frame count is believed where every frame could still have a bit of the file.
    const auto bytes = imageFile({{{0x0028, 0x0008}, {"IS", "2147483647"}}});
    ASSERT_EQ(file(bytes), 1);
    // The stated count is kept as read, here the largest signed 32-bit value, while the list stops
    // at one record per bit of the file. Without that limit this small file would ask for over two
    // thousand million records.
    EXPECT_EQ(onlyFile().numFrames, 2147483647);
    EXPECT_EQ(onlyFile().frameList.size(), 8 * bytes.size());
    EXPECT_EQ(onlyFile().frameList.back().seq, static_cast<std::int64_t>(8 * bytes.size()));
}

// The scan files files on a worker while the main thread reads the tree: both sides go through
// the tree's lock, and the notices reach the main thread without it.
TEST_F(ReaderFiling, FilingWhileTheMainThreadReadsIsRaceFree) {
    // The remainders by 4 and 3 combine into 12 different patient and series pairs, since the two
    // numbers share no factor. The 40 files thus make 4 patients with 3 series each, and every
    // file has its own instance number.
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(folder.write("r" + std::to_string(i) + ".dcm",
                                     imageFile({{{0x0010, 0x0020}, {"LO", "P" + std::to_string(i % 4)}},
                                                {{0x0020, 0x000E}, {"UI", "1.2." + std::to_string(i % 3)}},
                                                {{0x0020, 0x0013}, {"IS", std::to_string(i)}}})));
    }
    std::atomic<bool> done{false};
    // A plain integer is enough because the main thread reads it only after join.
    std::int64_t filed = 0;
    std::thread worker([&] {
        // The worker has a reader of its own, so parsing state is not shared; only the tree and
        // the observer are.
        DICOMFileReader scanReader(tree, &observer);
        for (const auto& path : paths) {
            filed += scanReader.readFile(path);
        }
        done = true;
    });
    std::size_t filesSeen = 0;
    const bool finished = mainQueue_->runUntil(
        [&] {
            // The lock lasts for one run of this check and is released when it returns, so the
            // worker can file between checks. The count starts again each time and is never
            // asserted; the walk is there to read records while others are being added.
            std::lock_guard lock(tree.mutex);
            filesSeen = 0;
            for (const auto& patient : tree.records) {
                for (const auto& study : patient->StudyList) {
                    for (const auto& series : study->SeriesList) {
                        for (const auto& image : series->FileList) {
                            filesSeen += image->seq.has_value() ? 1 : 0;
                        }
                    }
                }
            }
            return done.load();
        },
        std::chrono::seconds(30));
    // Joining comes before the first assertion, since a failed ASSERT returns from the test and
    // destroying a thread that can still be joined ends the program.
    worker.join();
    // Delivers notices still waiting when the worker finished; without this the event count could
    // fall short.
    mainQueue_->drain();
    ASSERT_TRUE(finished);
    EXPECT_EQ(filed, 40);
    EXPECT_EQ(patients().size(), 4u);
    // One notice for each of the 4 patients and one for each of the 12 series.
    EXPECT_EQ(observer.events.size(), 4u + 12u);
}
