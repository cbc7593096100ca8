/*
 * Proves that a file found by a folder scan is either written by the anonymization run or named in
 * its report. Each LostCase makes its files with DCMTK's tools or by byte edits; the test then
 * scans the folder, checks the records and counts, runs a save-only pass and compares each output
 * with its source through dcmdump. Read errors and failed folder listings are simulated by
 * replacing the reader's read function and the scan's listing function. A separate test covers how
 * a first pass and a retry pass share the list of unread files.
 */
#include "AnonymizerFixtures.h"

#include "anonymizer/OutputLocation.h"
#include "anonymizer/ReportLine.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/FolderScan.h"
#include "dicom/OpticalHelper.h"
#include "dicom/PatientInfo.h"
#include "dicom/ScanObserver.h"
#include "dicom/ScanSession.h"
#include "dicom/TagNumber.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Throws rather than recording a failure, so a case whose files could not be made stops there
// instead of testing the wrong input.
void mustRun(const std::string& tool, const std::vector<std::string>& arguments) {
    const CommandResult result = runTool(tool, arguments);
    if (result.exitCode != 0) {
        throw std::runtime_error(tool + " failed: " + result.output);
    }
}

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A copy of a fixture image changed by dcmodify.
fs::path modified(const fs::path& source, const fs::path& target, const std::vector<std::string>& changes) {
    fs::copy_file(source, target);
    // Stops dcmodify from leaving a backup file, which would be one more file in the scanned
    // folder.
    std::vector<std::string> arguments = {"-nb"};
    arguments.insert(arguments.end(), changes.begin(), changes.end());
    arguments.push_back(target.string());
    mustRun("dcmodify", arguments);
    return target;
}

// The explicit VR little endian element (group, element) stored again with VR UN, which a
// writer that does not know the element's VR may do (PS3.5 section 6.2.2).
void storeAsUN(std::vector<std::uint8_t>& bytes, std::uint16_t group, std::uint16_t element) {
    // Tags lie in the file with the low byte first: (0008,0020) is 08 00 20 00.
    const std::uint8_t tag[] = {static_cast<std::uint8_t>(group & 0xFF), static_cast<std::uint8_t>(group >> 8),
                                static_cast<std::uint8_t>(element & 0xFF), static_cast<std::uint8_t>(element >> 8)};
    // Starts after the preamble and the DICM letters and takes the first match. The element must
    // be present and have a short-form VR, since the length is read from two bytes.
    const auto at = std::search(bytes.begin() + 132, bytes.end(), std::begin(tag), std::end(tag));
    // Read before the erase and insert below, which may invalidate the iterator.
    const std::uint8_t low = at[6];
    const std::uint8_t high = at[7];
    // UN uses the long header, so the element grows by 4 bytes: DA 08 00 becomes UN 00 00 08 00 00
    // 00. The value itself stays as it was.
    const std::uint8_t header[] = {'U', 'N', 0, 0, low, high, 0, 0};
    const auto vr = at + 4;
    bytes.insert(bytes.erase(vr, vr + 4), std::begin(header), std::end(header));
}

// Where the last Pixel Data element of an explicit VR little endian file begins.
std::size_t pixelDataAt(const std::vector<std::uint8_t>& bytes) {
    // Searches from the end so that pixel data nested in an earlier sequence is passed over. The
    // start leaves room for a 12-byte header, and the test for O (OB or OW) makes a chance match
    // within the pixel values less likely.
    for (std::size_t at = bytes.size() - 12; at-- > 132;) {
        if (bytes[at] == 0xE0 && bytes[at + 1] == 0x7F && bytes[at + 2] == 0x10 && bytes[at + 3] == 0x00 &&
            bytes[at + 4] == 'O') {
            return at;
        }
    }
    throw std::runtime_error("no pixel data");
}

// Overwrites four bytes in place, low byte first: 0xFFFFFFF0 is stored as F0 FF FF FF. The vector
// must already reach that far.
void putUInt32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Makes the 12-byte long form: tag, VR, two reserved bytes, then the length at offset 8. The
// length is not tied to any data, which lets the damaged cases claim more than the file holds.
std::vector<std::uint8_t> explicitHeader(std::uint16_t group, std::uint16_t element, const char* vr,
                                         std::uint32_t length) {
    std::vector<std::uint8_t> header = {static_cast<std::uint8_t>(group & 0xFF), static_cast<std::uint8_t>(group >> 8),
                                        static_cast<std::uint8_t>(element & 0xFF),
                                        static_cast<std::uint8_t>(element >> 8),
                                        static_cast<std::uint8_t>(vr[0]),
                                        static_cast<std::uint8_t>(vr[1]),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
    putUInt32(header, 8, length);
    return header;
}

// A sequence of undefined length holding one item of undefined length, `levels` deep; closed
// at every level unless `closed` is false, when the outermost sequence lacks its delimitation
// item. dcmdump reads a few thousand levels on its default stack.
std::vector<std::uint8_t> nestedSequence(std::uint16_t group, std::uint16_t element, int levels, bool closed = true) {
    // An item start of undefined length. The array below closes a level: 8 bytes of item
    // delimiter, then 8 bytes of sequence delimiter.
    const std::uint8_t item[] = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t close[] = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    std::vector<std::uint8_t> bytes;
    // All levels are opened before any is closed, at 20 bytes each, so 3000 levels begin with
    // 60,000 bytes.
    for (int level = 0; level < levels; ++level) {
        const auto header = explicitHeader(group, element, "SQ", 0xFFFFFFFF);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), std::begin(item), std::end(item));
    }
    for (int level = 0; level < levels; ++level) {
        // Levels close from the inside out, so the last round belongs to the outermost one.
        // Dropping its final 8 bytes removes the sequence delimiter and keeps the item's.
        const bool outermost = level == levels - 1;
        bytes.insert(bytes.end(), std::begin(close), std::end(close) - (outermost && !closed ? 8 : 0));
    }
    return bytes;
}

// A copy of the file with bytes put in before its Pixel Data element, or after it.
void withInserted(const fs::path& source, const fs::path& target, const std::vector<std::uint8_t>& inserted,
                  bool afterPixels) {
    auto bytes = readBytes(source);
    // The position is found in the unchanged bytes; inserting before the pixels shifts them but
    // leaves their content alone.
    const auto at = afterPixels ? bytes.end() : bytes.begin() + static_cast<std::ptrdiff_t>(pixelDataAt(bytes));
    bytes.insert(at, inserted.begin(), inserted.end());
    writeBytes(target, bytes);
}

// The start of a dcmodify change that gives a copy its own SOP Instance UID. Without it, the copy
// would be the same image again and count as a duplicate.
constexpr const char* sopRoot = "(0008,0018)=1.2.826.0.1.3680043.2.1143.77.3.";

// The files to make and what must become of them. The later fields have defaults, so a case lists
// just what it needs, and a file in none of the sets is expected to be written.
struct LostCase {
    const char* label;
    // Makes the case's files in its folder, with DCMTK's tools.
    std::function<void(const fs::path& folder)> make;
    // Image records the tree must hold after the scan.
    std::size_t records;
    // DICOM files the scan page must report. It exceeds the records when a duplicate is found: the
    // two encodings of one image give 1 record and a count of 2.
    std::int64_t counted;
    // Files found but not written, named in the report instead.
    std::set<std::string> notWritten;
    // Applied after the save-only settings, so it can change them before the run starts.
    std::function<void(RunSettings&)> options = [](RunSettings&) {};
    // Tag to dcmdump's value text in every output.
    std::map<std::string, std::string> values = {};
    // What each record of the tree must show.
    std::function<void(const ImgFile&)> checkRecord = [](const ImgFile&) {};
    // Files whose reads fail (a read error from the device), named in the report as not read.
    std::set<std::string> notRead = {};
    // Files that are DICOM but cannot be read to their end, named as not read with this reason.
    std::map<std::string, std::string> damaged = {};
    // Folders whose listing fails as a damaged directory block does: each is named, and so stands
    // for the files in it.
    std::set<std::string> unlisted = {};
};

// Lets GoogleTest print the label when a case fails.
void PrintTo(const LostCase& lostCase, std::ostream* out) {
    *out << lostCase.label;
}

// Folders whose readable files must all be written, apart from the true duplicate, plus one case
// with failing reads.
std::vector<LostCase> lostCases() {
    const auto& images = SourceImages::get();
    const fs::path ct = images["ctLarge"].path;
    const fs::path multi = images["multi"].path;
    // Shared by the two date cases, so the options alone make the difference between kept and
    // replaced dates. It captures the path by value, since it runs after this function has
    // returned.
    const auto withUNDates = [ct](const fs::path& folder) {
        auto bytes = readBytes(ct);
        storeAsUN(bytes, 0x0008, 0x0020);
        storeAsUN(bytes, 0x0010, 0x0030);
        writeBytes(folder / "a.dcm", bytes);
    };
    return {
        {"TwoImagesWithOneInstanceNumber",
         [ct](const fs::path& folder) {
             fs::copy_file(ct, folder / "a.dcm");
             // Only the UID changes, so both images keep the same Instance Number and must still
             // get separate outputs.
             modified(ct, folder / "b.dcm", {"-m", std::string(sopRoot) + "91"});
         },
         2,
         2,
         {}},
        {"NumberedAndUnnumberedImages",
         [ct](const fs::path& folder) {
             // Erases the Instance Number, leaving one image with a number and one without.
             modified(ct, folder / "a.dcm", {"-e", "(0020,0013)", "-m", std::string(sopRoot) + "92"});
             fs::copy_file(ct, folder / "b.dcm");
         },
         2,
         2,
         {}},
        {"TwoMultiFrameFilesInOneSeries",
         [multi](const fs::path& folder) {
             fs::copy_file(multi, folder / "a.dcm");
             // A new UID and instance number make this a second image of the series; each record
             // must still list its own three frames.
             modified(multi, folder / "b.dcm", {"-m", std::string(sopRoot) + "93", "-m", "(0020,0013)=2"});
         },
         2,
         2,
         {},
         [](RunSettings&) {},
         {},
         [](const ImgFile& file) { EXPECT_EQ(file.frameList.size(), 3u) << file.url; }},
        {"TrueDuplicateInTwoEncodings",
         [ct](const fs::path& folder) {
             fs::copy_file(ct, folder / "a.dcm");
             // Writes the same image in big endian. The UID is unchanged, so this is a duplicate
             // although the bytes differ.
             mustRun("dcmconv", {"+tb", ct.string(), (folder / "b.dcm").string()});
         },
         1,
         2,
         {"b.dcm"},
         [](RunSettings&) {},
         {},
         [](const ImgFile& file) {
             // The record must describe the file that was kept, with that file's byte order and
             // not the duplicate's.
             EXPECT_EQ(file.url.filename(), "a.dcm");
             EXPECT_EQ(file.bigEndian, false);
         }},
        {"DatesStoredAsUNKeptWithoutTheDateOptions",
         withUNDates,
         1,
         1,
         {},
         [](RunSettings&) {},
         {{"(0008,0020)", "UN 32\\30\\32\\30\\30\\33\\31\\35"}, {"(0010,0030)", "UN 31\\39\\37\\35\\30\\36\\31\\32"}}},
        {"DatesStoredAsUNReplacedByTheDateOptions",
         withUNDates,
         1,
         1,
         {},
         [](RunSettings& settings) {
             // The dates stored as UN must be replaced like those stored as DA, and their VR must
             // stay UN.
             settings.rewrite.anonImageDates = true;
             settings.rewrite.wizAnonDOB = true;
         },
         {{"(0008,0020)", "UN 31\\39\\30\\30\\30\\31\\30\\31"},
          {"(0008,0021)", "DA [19000101]"},
          {"(0008,0022)", "DA [19000101]"},
          {"(0010,0030)", "UN 31\\39\\30\\30\\30\\31\\30\\31"}}},
        {"ZeroLengthElementsEndingAnItemAndTheFile",
         [ct](const fs::path& folder) {
             // Adds an empty element to the item, to be found again by the record check below.
             const fs::path edited = modified(ct, folder / "edited.tmp", {"-i", "(0008,1140)[0].(0008,1160)="});
             // Implicit VR makes an empty element just 8 bytes, tag and length, so it can end an
             // item or the file with nothing after it.
             mustRun("dcmconv", {"+ti", edited.string(), (folder / "a.dcm").string()});
             // A leftover would be scanned as one more file.
             fs::remove(edited);
             // Data Set Trailing Padding of length 0: an 8-byte implicit VR element.
             std::ofstream(folder / "a.dcm", std::ios::binary | std::ios::app).write("\xFC\xFF\xFC\xFF\0\0\0\0", 8);
         },
         1,
         1,
         {},
         [](RunSettings&) {},
         {{"(fffc,fffc)", "OB (no value available)"}},
         [](const ImgFile& file) {
             // Both empty elements must be recorded: the one in the item, and the padding as the
             // last entry of the tag list.
             const TagInfo* sequence = file.findTag(tagNumber(0x0008, 0x1140));
             ASSERT_NE(sequence, nullptr);
             EXPECT_NE(sequence->findNestedTag(tagNumber(0x0008, 0x1160), 0), nullptr);
             ASSERT_FALSE(file.tagList.empty());
             EXPECT_EQ(file.tagList.back().tagGroup, 0xFFFC);
         }},
        {"FilesWhoseReadsFail",
         [ct](const fs::path& folder) {
             // All three files are intact on disk; the reads of b.dcm and c.dcm fail because the
             // test's read function refuses those names. They are therefore left out of both the
             // records and the count.
             fs::copy_file(ct, folder / "a.dcm");
             modified(ct, folder / "b.dcm", {"-m", std::string(sopRoot) + "94", "-m", "(0020,0013)=2"});
             modified(ct, folder / "c.dcm", {"-m", std::string(sopRoot) + "95", "-m", "(0020,0013)=3"});
         },
         1,
         1,
         {},
         [](RunSettings&) {},
         {},
         [](const ImgFile&) {},
         {"b.dcm", "c.dcm"}},
    };
}

// A good image beside damaged copies of it: each damaged file is named with its reason, never
// filed in part, and the good one is written.
std::vector<LostCase> damagedCases() {
    const fs::path ct = SourceImages::get()["ctLarge"].path;
    // Wraps a damage step so that the folder also gets an intact image, which must be written
    // despite its neighbour. Captures are copies, because the steps run long after this function
    // has returned.
    const auto beside = [ct](std::function<void(const fs::path&)> damage) {
        return [ct, damage](const fs::path& folder) {
            fs::copy_file(ct, folder / "good.dcm");
            damage(folder / "bad.dcm");
        };
    };
    // Applies the changes first and shortens the file afterwards. With the 6000-character text
    // added, a cut at 5500 bytes falls before the end of that text, so the pixels are never
    // reached.
    const auto cutAt = [ct](std::uintmax_t size, std::vector<std::string> changes) {
        return [ct, size, changes](const fs::path& bad) {
            modified(ct, bad, changes);
            fs::resize_file(bad, size);
        };
    };
    // Edits the bytes in memory, for damage that DCMTK's tools would not write.
    const auto patched = [ct](std::function<void(std::vector<std::uint8_t>&)> patch) {
        return [ct, patch](const fs::path& bad) {
            auto bytes = readBytes(ct);
            patch(bytes);
            writeBytes(bad, bytes);
        };
    };
    // Expects one record and a count of one, both from good.dcm, and bad.dcm named with the given
    // reason.
    const auto namedOnly = [beside](const char* label, std::function<void(const fs::path&)> damage,
                                    const char* reason) {
        return LostCase{label, beside(std::move(damage)), 1, 1, {}, [](RunSettings&) {}, {}, [](const ImgFile&) {},
                        {},    {{"bad.dcm", reason}}};
    };
    // A text long enough that a cut in the header still leaves more than the scan's threshold.
    const std::string longText = "(0008,2111)=" + std::string(6000, 'x');
    // An item holding one element, its sequence never closed before the pixels.
    std::vector<std::uint8_t> unclosed = explicitHeader(0x0040, 0xA730, "SQ", 0xFFFFFFFF);
    // An item start, (0040,A040) with VR CS and the value TEXT, and an item delimiter. The
    // sequence delimiter is left out, so the pixel data that follows stands where another item or
    // the end belongs.
    const std::uint8_t itemAndText[] = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x40, 0xA0,
                                        'C',  'S',  4,    0,    'T',  'E',  'X',  'T',  0xFE, 0xFF, 0x0D, 0xE0,
                                        0,    0,    0,    0};
    unclosed.insert(unclosed.end(), std::begin(itemAndText), std::end(itemAndText));
    // The hidden image is good and has its own UID, so the failed listing is the sole cause for
    // its absence from the count.
    LostCase unlistedFolder{"FolderWhoseListingFails",
                            [ct](const fs::path& folder) {
                                fs::copy_file(ct, folder / "good.dcm");
                                fs::create_directory(folder / "series");
                                modified(ct, folder / "series" / "hidden.dcm", {"-m", std::string(sopRoot) + "96"});
                            },
                            1,
                            1,
                            {}};
    // Set by name, which saves spelling out the defaults of all the fields before it.
    unlistedFolder.unlisted = {"series"};
    return {
        unlistedFolder,
        namedOnly("CutInTheHeader", cutAt(5500, {"-i", longText}), "it is cut short"),
        namedOnly("CutInThePixels", cutAt(7000, {}), "it is cut short"),
        namedOnly("PixelDataClaimingFourGigabytes",
                  patched([](auto& bytes) { putUInt32(bytes, pixelDataAt(bytes) + 8, 0xFFFFFFF0); }),
                  "it is damaged: an element claims more bytes than a file can hold"),
        namedOnly("LengthPastTheEndBeforeThePixels",
                  patched([](auto& bytes) {
                      // A header with no value behind it. 0xFFFFFFF0 is used because 0xFFFFFFFF
                      // would mean undefined length instead of an impossible one.
                      const auto element = explicitHeader(0x0029, 0x1010, "OB", 0xFFFFFFF0);
                      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pixelDataAt(bytes)), element.begin(),
                                   element.end());
                  }),
                  "it is damaged: an element claims more bytes than a file can hold"),
        namedOnly("SequenceNeverClosed", [ct, unclosed](const fs::path& bad) { withInserted(ct, bad, unclosed, false); },
                  "it is damaged: a sequence is never closed"),
        namedOnly("NestingPastTheLimitNeverClosed",
                  [ct](const fs::path& bad) { withInserted(ct, bad, nestedSequence(0x0040, 0xA730, 3000, false), false); },
                  "it is damaged: a sequence is never closed"),
        // Nested far deeper than the reader records: still read to the end and written whole.
        {"NestingPastTheLimitBeforeThePixels",
         [ct](const fs::path& folder) {
             withInserted(ct, folder / "deep.dcm", nestedSequence(0x0040, 0xA730, 3000), false);
         },
         1,
         1,
         {}},
        {"NestingPastTheLimitAfterThePixels",
         [ct](const fs::path& folder) {
             // Group FFFA sorts after the pixel data's 7FE0, so the elements stay in ascending tag
             // order.
             withInserted(ct, folder / "deep.dcm", nestedSequence(0xFFFA, 0xFFFA, 3000), true);
         },
         1,
         1,
         {}},
    };
}

// Reads for real, but fails every read of the named files as a scratched disc does.
SourceFile::ReadChunk failingReadsOf(const std::set<std::string>& names) {
    // The names are copied into the function, so it does not depend on the caller's set.
    return [names](int fd, std::uint8_t* data, std::size_t count) -> ssize_t {
        // A read gets just a descriptor, so the file's name is looked up through Linux's link for
        // it.
        const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        if (names.count(file.filename().string())) {
            // Fails the way the system call does, with -1 and errno; the report is later expected
            // to show this error's text.
            errno = EIO;
            return -1;
        }
        return ::read(fd, data, count);
    };
}

// Records the scan page's file count.
class CountRecorder : public ScanObserver {
public:
    // The test has no page to update, so notices other than the progress count and the final
    // message are ignored.
    void notifyNewPatient(std::int64_t) override {}
    void createSeriesThumbnail(std::int64_t, std::int64_t, std::int64_t) override {}
    void scanStarted(const ScanDisplay&) override {}
    void removePatientRows(std::int64_t) override {}
    // Overwritten at each call, so the last count reported is the one that remains.
    void scanProgress(const std::string& fileCount) override { lastCount = fileCount; }
    void scanCompleted(const ScanDisplay& display) override { lastMessage = display.scanningMessage; }
    void scanClosing(const std::vector<PatientBoxState>&, bool) override {}
    ScanAnswers answers() const override { return {}; }

    std::string lastCount;
    std::string lastMessage;
};

// The VR and value columns of a dcmdump line.
std::string valueOf(const std::string& line) {
    // A dcmdump line starts with an 11-character tag such as (0010,0010) and a blank. The part
    // from # on holds length and name and is dropped, so expected values must not contain a #.
    const std::size_t start = 12;
    const std::size_t end = line.find('#');
    std::string value = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

class NothingLost : public testing::TestWithParam<LostCase> {};

// Every file the scan counts ends written, each output whole and equal to its own source outside
// the rewritten elements, or named in the report as not written.
TEST_P(NothingLost, EveryFoundFileIsWrittenOrNamed) {
    const LostCase& lostCase = GetParam();
    RunHarness harness;
    const TempFolder source;
    const TempFolder out;
    // The files must exist before the scan below looks for them.
    lostCase.make(source.path());

    // The scan as the scan page runs it, on this thread, which is the main thread.
    auto recorder = std::make_shared<CountRecorder>();
    auto reader = std::make_shared<DICOMFileReader>(harness.tree, recorder.get());
    // With an empty set no name matches, and reads go straight to the system.
    reader->setReadChunk(failingReadsOf(lostCase.notRead));
    ScanSession session;
    auto scan = std::make_shared<FolderScan>(source.path(), harness.tree, session, recorder, nullptr,
                                             OpticalHelper::readingWith(reader));
    // Returns an error and no entries for the named folders and lists the others for real. The
    // error chosen here is the one whose text, Bad message, is looked for in the report.
    scan->setListFolder([&lostCase](const fs::path& folder, std::error_code& error) {
        if (lostCase.unlisted.count(folder.filename().string())) {
            error = std::make_error_code(std::errc::bad_message);
            return std::vector<fs::path>{};
        }
        return FolderScan::systemListing(folder, error);
    });
    scan->run();
    // The recorder is read after the queue is drained, so updates still waiting there are not
    // missed.
    harness.queue->drain();
    // Unread and damaged files are not part of this count, while duplicates are.
    EXPECT_EQ(recorder->lastCount, "1 Patients, " + std::to_string(lostCase.counted) + " DICOM files found");
    // A folder that could not be listed adds one, however many files it holds.
    const std::size_t unread = lostCase.notRead.size() + lostCase.damaged.size() + lostCase.unlisted.size();
    // The wording for folders is fixed here, so a case with unlisted folders must have exactly one
    // and no unread or damaged files.
    if (lostCase.unlisted.empty()) {
        EXPECT_EQ(recorder->lastMessage, unread == 0 ? "Scan Complete."
                                                     : "Scan Complete. " + std::to_string(unread) +
                                                           (unread == 1 ? " file" : " files") + " could not be read.");
    } else {
        EXPECT_EQ(recorder->lastMessage, "Scan Complete. 1 folder could not be read.");
    }

    // Kept in tree order, because a series' position in this list is used below as the first
    // number of its output file names.
    std::vector<std::shared_ptr<Series>> seriesList;
    {
        // The lock covers the copying alone; the shared pointers keep the series alive afterwards.
        const std::lock_guard lock(harness.tree.mutex);
        for (const auto& patient : harness.tree.records) {
            for (const auto& study : patient->StudyList) {
                seriesList.insert(seriesList.end(), study->SeriesList.begin(), study->SeriesList.end());
            }
        }
    }
    std::size_t records = 0;
    for (const auto& series : seriesList) {
        records += series->FileList.size();
        for (const auto& file : series->FileList) {
            lostCase.checkRecord(*file);
        }
    }
    EXPECT_EQ(records, lostCase.records);

    // Comes before the case's options, which adjust these settings.
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    lostCase.options(harness.settings);
    // No upload sender is given, as this run only saves.
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const std::string& report = harness.observer->report;

    std::set<fs::path> written;
    for (std::size_t counter = 0; counter < seriesList.size(); ++counter) {
        const auto& files = seriesList[counter]->FileList;
        for (std::size_t index = 0; index < files.size(); ++index) {
            // The typed name Case with start number 1 gives the folder Case1. Each case has a
            // single patient, so all outputs are expected there.
            const fs::path output =
                out.path() / "Case1" /
                OutputLocation::fileName(static_cast<std::int64_t>(counter), static_cast<std::int64_t>(index));
            SCOPED_TRACE(files[index]->url.string() + " -> " + output.string());
            ASSERT_TRUE(fs::exists(output));
            written.insert(files[index]->url);
            // The source is dumped after the run, from the file the record points to, so each
            // output is compared with its own source and not with a similar image.
            const DumpResult before = dcmdumpOf(files[index]->url);
            const DumpResult after = dcmdumpOf(output);
            ASSERT_TRUE(after.clean) << after.text;
            EXPECT_EQ(valueOf(after.lines.at("(0010,0010)")), "PN [Case1]");
            EXPECT_EQ(valueOf(after.lines.at("(0010,0020)")), "LO [C1]");
            // Elements whose expected text the case states itself; the general comparison below
            // leaves them out.
            for (const auto& [tag, value] : lostCase.values) {
                ASSERT_TRUE(after.lines.count(tag)) << tag;
                EXPECT_EQ(valueOf(after.lines.at(tag)), value) << tag;
            }
            // The name and ID are replaced, and the meta group's length may change with its
            // content, so these lines may differ from the source.
            const std::set<std::string> rewritten = {"(0002,0000)", "(0010,0010)", "(0010,0020)"};
            // The run must remove these elements, so their presence in an output is a failure.
            const std::set<std::string> removed = {"(0009,0010)", "(0009,1001)", "(0010,1000)"};
            // Goes through the source's tags, so a lost element is noticed; elements found only in
            // the output are not compared here.
            for (const auto& tag : before.order) {
                if (removed.count(tag)) {
                    EXPECT_EQ(after.lines.count(tag), 0u) << tag;
                } else if (!rewritten.count(tag) && !lostCase.values.count(tag)) {
                    ASSERT_TRUE(after.lines.count(tag)) << tag;
                    // Compares the whole dcmdump line, which includes the VR and the length as
                    // well as the value.
                    EXPECT_EQ(after.lines.at(tag), before.lines.at(tag));
                }
            }
        }
    }
    // An output that belongs to no record would make these counts differ.
    EXPECT_EQ(filesUnder(out.path()).size(), written.size());
    // Now from the files on disk: each one without an output must match one of the case's
    // expectations, or the checks at the end of the loop fail.
    for (const auto& found : filesUnder(source.path())) {
        if (written.count(found)) {
            continue;
        }
        if (lostCase.notRead.count(found.filename().string())) {
            EXPECT_NE(report.find("Not read: " + found.string() + " (a read failed: Input/output error)\n"),
                      std::string::npos)
                << report;
            continue;
        }
        // The report names the folder and not the file, since the scan never learned what the
        // folder holds.
        if (lostCase.unlisted.count(found.parent_path().filename().string())) {
            EXPECT_NE(report.find("Not read: " + found.parent_path().string() +
                                  " (its contents could not be listed: Bad message)\n"),
                      std::string::npos)
                << report;
            continue;
        }
        // The reason must match in full, so a cut file cannot pass as one with an unclosed
        // sequence.
        if (const auto damage = lostCase.damaged.find(found.filename().string()); damage != lostCase.damaged.end()) {
            EXPECT_NE(report.find("Not read: " + found.string() + " (" + damage->second + ")\n"), std::string::npos)
                << report;
            continue;
        }
        // What is left must be an expected duplicate; any other file here was lost without being
        // expected.
        EXPECT_TRUE(lostCase.notWritten.count(found.filename().string())) << found << " was not written";
        EXPECT_NE(report.find("Not written: " + found.string()), std::string::npos) << report;
    }
    if (unread > 0) {
        // Finds the first such line, which must start right after the header and so before
        // anything about a series.
        EXPECT_EQ(report.find("Not read: "), ReportLine::header.size()) << "named before the first series";
    }
    // Balances the books: in the duplicate case 1 written and 1 not written make the 2 counted.
    // Unread files stand outside this sum.
    EXPECT_EQ(written.size() + lostCase.notWritten.size(), static_cast<std::size_t>(lostCase.counted));
}

// Labels become parts of test names, so they must be unique within their suite and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(DcmtkFolders, NothingLost, testing::ValuesIn(lostCases()),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(DamagedFiles, NothingLost, testing::ValuesIn(damagedCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The files not read are named once, at the top of the first pass's report: a retry pass names
// only what it sends again.
TEST(NothingLostInRetries, FilesNotReadAreNamedOnceAtTheTopOfTheFirstPass) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan({sources["ct"].path});
    {
        // The entries are put in directly, so no such files need to exist and the scan's own
        // result stays a single good image.
        const std::lock_guard lock(harness.tree.mutex);
        harness.tree.notRead.push_back({"/media/disc/IM2", "a read failed: Input/output error"});
        // The comma in this name forces quotes around its report line, as the expected text below
        // shows.
        harness.tree.notRead.push_back({"/media/disc/IM,3", "the disc was taken out during the scan"});
    }
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    // The second pass is a retry on the same run and adds to the same report, where a repeated
    // list would show.
    ASSERT_TRUE(harness.pass(run, true)) << harness.observer->report;

    const std::string& report = harness.observer->report;
    const std::string named = std::string(ReportLine::header) +
                              "Not read: /media/disc/IM2 (a read failed: Input/output error)\n"
                              "\"Not read: /media/disc/IM,3 (the disc was taken out during the scan)\"\n";
    EXPECT_TRUE(report.starts_with(named)) << report;
    // Searching from the end of the expected opening finds any repetition, from either pass.
    EXPECT_EQ(report.find("Not read: ", named.size()), std::string::npos) << report;
    // The retry must not leave a second copy of the image.
    EXPECT_EQ(filesUnder(out.path()).size(), 1u);
}

}  // namespace
