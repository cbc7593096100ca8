/*
 * Provokes failures in a save-only run and checks three things: the run reports failure, the
 * report names the file and the reason, and no partial output stays behind. Most tests scan a
 * fixture or a private copy of it, then spoil the tree, the source file, the destination, the
 * decoder or the write call, and only then start the run. Smaller tests call the helpers directly:
 * folder and file names, splitting of compressed frames, and the format of report lines. A few
 * runs succeed and pin down where the output goes and that kept text is not altered.
 */
#include "AnonymizerFixtures.h"

#include "anonymizer/OutputLocation.h"
#include "anonymizer/PixelDecoding.h"
#include "anonymizer/ReportLine.h"
#include "anonymizer/Utf8.h"
#include "support/TempFolder.h"
#include "dicom/DICOMFileReader.h"
#include "dicom/PatientInfo.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace {

// Sets the save-only choice on the harness before the run is built from it. Callers scan first and
// keep the harness alive as long as the run. Without a name the patient's own name is kept.
AnonymizationRun saveOnlyRun(RunHarness& harness, const std::filesystem::path& destination,
                             std::optional<std::string> name) {
    harness.chooseSaveOnly(destination, std::move(name));
    return AnonymizationRun(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
}

// Needs a scanned tree, since at(0) throws on an empty one. On compressed sources the eraser is
// what makes the run decode the pixels, so the decoder tests depend on it. The last two numbers
// are the image size, 40 x 30.
void addEraser(RunHarness& harness, EraseMode mode) {
    const std::lock_guard lock(harness.tree.mutex);
    harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->erasers.emplace_back(mode, 1, 1.0, 1.0, 4.0, 4.0, 40,
                                                                                        30);
}

TEST(RunFaults, AFileThatCannotBeCreatedFailsTheRunAndNamesThePath) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path});
    // A folder where the file should go makes its creation fail; the folder stays.
    const auto inTheWay = out.path() / "Case" / "0000-0001.dcm";
    // Creates the Case folder as well, so the run meets an existing folder and is stopped only by
    // the name of the file.
    std::filesystem::create_directories(inTheWay);
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_NE(harness.observer->report.find("the destination already holds " + inTheWay.string() +
                                            " (not written by this run)"),
              std::string::npos)
        << harness.observer->report;
    // The cleanup after the failure must not remove something that was there before the run.
    EXPECT_TRUE(std::filesystem::is_directory(inTheWay));
}

// Records that leave bytes of the file uncovered, as a reader that stopped early would: the copy
// would be cut short, so the file is named as not written and nothing is saved.
TEST(RunFaults, RecordsThatDoNotCoverTheWholeFileAreNeverWrittenInPart) {
    // Each entry damages the scanned records, not the file on disk. Erasing index 4 leaves a gap
    // in the middle, and pop_back leaves the end of the file uncovered.
    const std::vector<std::pair<const char*, std::function<void(ImgFile&)>>> cases = {
        {"an element between two others", [](ImgFile& file) { file.tagList.erase(file.tagList.begin() + 4); }},
        {"the elements at the end",
         [](ImgFile& file) {
             file.tagList.pop_back();
             file.scanned.reset();
         }},
    };
    for (const auto& [what, drop] : cases) {
        // Built anew for each case, because the damage stays in the harness's tree.
        RunHarness harness;
        const TempFolder out;
        const auto source = SourceImages::get()["ct"].path;
        harness.scan({source});
        {
            const std::lock_guard lock(harness.tree.mutex);
            // The records belong to the shared tree, so they are changed under its mutex and the
            // lock is gone before the run starts.
            drop(*harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->FileList.at(0));
        }
        AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
        EXPECT_FALSE(harness.pass(run, false)) << what;
        EXPECT_NE(harness.observer->report.find("the file " + source.string() +
                                                " was not written: its elements could not be read to the end of "
                                                "the file"),
                  std::string::npos)
            << what << harness.observer->report;
        EXPECT_TRUE(filesUnder(out.path()).empty()) << what;
    }
}

TEST(RunFaults, AFolderThatCannotBeCreatedFailsTheRun) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path});
    // The temporary stream closes at the end of the statement, so the file exists before the run.
    // A folder below a regular file cannot be made, which the system reports as \"Not a
    // directory\".
    std::ofstream(out.path() / "blocker") << "a file, not a folder";
    AnonymizationRun run = saveOnlyRun(harness, out.path() / "blocker" / "below", "Case");
    EXPECT_FALSE(harness.pass(run, false));
    // The system's reason and the source file are named.
    EXPECT_NE(harness.observer->report.find("the folder " + (out.path() / "blocker" / "below").string() +
                                            " could not be created (Not a directory); nothing of " +
                                            SourceImages::get()["ct"].path.string() + " was saved"),
              std::string::npos)
        << harness.observer->report;
}

TEST(RunFaults, PathSyntaxInTheNewNameStaysInsideTheDestination) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path});
    AnonymizationRun run = saveOnlyRun(harness, out.path() / "dest", "../../escaped");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    // Lists the parent of the chosen destination. A file that landed beside dest would be found
    // under a wrong path, and one that escaped further would make the count 0.
    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 1u);
    // Each slash becomes an underscore. The dots may stay, since inside a longer name they no
    // longer mean a step upwards.
    EXPECT_EQ(files[0], out.path() / "dest" / ".._.._escaped" / "0000-0001.dcm");
}

TEST(RunFaults, PreservedFoldersFollowTheSourceTree) {
    RunHarness harness;
    const TempFolder in;
    const TempFolder out;
    std::filesystem::create_directories(in.path() / "a" / "b c");
    const auto copy = in.path() / "a" / "b c" / "image.dcm";
    std::filesystem::copy_file(SourceImages::get()["ct"].path, copy);
    harness.scan({copy});
    // The part of the source's path below this folder, here \"a/b c\", is repeated under the
    // destination, and the patient's folder comes beneath it. Both settings are made before the
    // run is built.
    harness.settings.fileURL = in.path();
    harness.settings.preserveFolders = true;
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], out.path() / "a" / "b c" / "Case" / "0000-0001.dcm");
}

TEST(OutputLocation, FolderNamesFromOutsideTextAreSingleSafeNames) {
    // Separators and control characters become underscores one for one. A name made up of one or
    // two dots is replaced whole, while \"..a\" is an ordinary name and stays. The explicit length
    // 3 keeps the text from ending at its NUL.
    const struct {
        std::string text;
        std::string safe;
    } cases[] = {
        {"Case1", "Case1"},
        {"a/b", "a_b"},
        {"..", "__"},
        {".", "_"},
        {"", ""},
        {std::string("x\0y", 3), "x_y"},
        {"line\nbreak", "line_break"},
        {"/abs", "_abs"},
        {"..a", "..a"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputLocation::safeFolderName(c.text), c.safe) << c.text;
    }
    // 255 bytes is the usual limit for one file name on Linux; a longer name would make creating
    // the folder fail.
    EXPECT_EQ(OutputLocation::safeFolderName(std::string(300, 'n')).size(), 255u);
    // White space around the name is trimmed. If nothing remains, as in the next check, the files
    // go straight into the destination.
    EXPECT_EQ(OutputLocation::folder("/dest", std::nullopt, "  Ann \n"), std::filesystem::path("/dest/Ann"));
    EXPECT_EQ(OutputLocation::folder("/dest", std::nullopt, " \n"), std::filesystem::path("/dest"));
    EXPECT_EQ(OutputLocation::subFolderPath("/scan", "/scan/a/b/f.dcm"), std::filesystem::path("a/b"));
    // A slash at the end of the scanned folder makes no difference, and a file directly in it has
    // an empty subfolder.
    EXPECT_EQ(OutputLocation::subFolderPath("/scan/", "/scan/f.dcm"), std::filesystem::path());
    // The way from /scan/x to the file's folder is \"../y\". Its upward step is made into a plain
    // name, so the result still lies below the destination.
    EXPECT_EQ(OutputLocation::subFolderPath("/scan/x", "/scan/y/f.dcm"), std::filesystem::path("__/y"));
}

TEST(OutputLocation, FileNamesHaveAtLeastFourDigitsEach) {
    // The second number is given counted from zero and written counted from one: 11 becomes 0012.
    // Four digits are a minimum, so 9999 becomes 10000 and is not cut.
    EXPECT_EQ(OutputLocation::fileName(3, 11), "0003-0012.dcm");
    EXPECT_EQ(OutputLocation::fileName(3, 9999), "0003-10000.dcm");
    EXPECT_EQ(OutputLocation::fileName(0, 0), "0000-0001.dcm");
}

// Mended: a path or a UID quoted from outside bytes made the line invalid UTF-8, which the report
// window, the saved CSV and the failure alert showed as U+FFFD.
TEST(RunFaults, ReportLinesQuotingAPathOrAUidAreUtf8AndSayWhatTheBytesHold) {
    struct Case {
        const char* label;
        // Lays out the source in the folder, files it, and returns what the report must quote.
        std::function<std::string(RunHarness&, const std::filesystem::path& folder)> layOut;
    };
    const std::vector<Case> cases = {
        {"an ISO-8859-1 file name, removed before the run",
         [](RunHarness& harness, const std::filesystem::path& folder) {
             // The single byte E9 is e with acute accent in ISO-8859-1 and not valid UTF-8 by
             // itself. The report must show the same letter as the two bytes C3 A9.
             const auto file = folder / "IM\xE9.dcm";
             std::filesystem::copy_file(SourceImages::get()["ct"].path, file);
             harness.scan({file});
             // Removed only after the scan, so that the run itself is what fails to open the file.
             std::filesystem::remove(file);
             return "the file " + folder.string() +
                    "/IM\xC3\xA9.dcm could not be read (it could not be opened: No such file or directory)";
         }},
        {"a transfer syntax UID with a byte above 127",
         [](RunHarness& harness, const std::filesystem::path& folder) {
             const auto file = folder / "image.dcm";
             // Works on the bytes in memory, so the shared fixture is not changed.
             std::vector<std::uint8_t> bytes = readBytes(SourceImages::get()["ctJpeg"].path);
             const std::string lossless = "1.2.840.10008.1.2.4.70";
             const auto at = std::search(bytes.begin(), bytes.end(), lossless.begin(), lossless.end());
             // A lambda that returns a string cannot use ASSERT macros, which return void. Below,
             // the last digit of the UID is overwritten in place, so the element's length still
             // holds.
             EXPECT_NE(at, bytes.end());
             *(at + static_cast<std::ptrdiff_t>(lossless.size()) - 1) = 0xE9;
             // The temporary stream is flushed and closed at the end of the statement, before the
             // scan reads the file.
             std::ofstream(file, std::ios::binary)
                 .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             harness.scan({file});
             // Without an eraser the pixels would not need decoding, and the transfer syntax would
             // not come up in the report.
             addEraser(harness, EraseMode::multi);
             return std::string("transfer syntax 1.2.840.10008.1.2.4.7\xC3\xA9)");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunHarness harness;
        const TempFolder in;
        const TempFolder out;
        // Runs before the run is built, since it scans the source and may add an eraser.
        const std::string quoted = c.layOut(harness, in.path());
        AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
        EXPECT_FALSE(harness.pass(run, false));
        const std::string& report = harness.observer->report;
        EXPECT_TRUE(isValidUtf8(report)) << report;
        EXPECT_NE(report.find(quoted), std::string::npos) << report;
        // The alert has its own text, so the quoted part is checked there as well as in the
        // report.
        EXPECT_NE(run.failureLine().find(quoted), std::string::npos) << "the alert's text: " << run.failureLine();
        EXPECT_TRUE(filesUnder(out.path()).empty());
    }
}

TEST(RunFaults, ANewNameTheFilesCannotCarryStopsTheRunBeforeAnyFile) {
    // The name and the ID are checked separately: each row spoils one of them and leaves the other
    // acceptable. A backslash separates values in DICOM text, which is why it is refused. The
    // length 7 keeps the NUL inside the name.
    const struct {
        std::string name;
        std::string id;
        std::string quoted;
    } cases[] = {
        {"Zo\xC3\xAB", "C", "new patient name holds a character the images cannot carry (\xC3\xAB)"},
        {"Case", "Zo\xC3\xAB", "new patient ID holds a character the images cannot carry (\xC3\xAB)"},
        // Written as two values: "Doe" and "John".
        {"Doe\\John", "C", "new patient name holds a character the images cannot carry (\\)"},
        {"Case", "ID\\2", "new patient ID holds a character the images cannot carry (\\)"},
        // A control character is named by its code: no such byte reaches the report.
        {std::string("Ann\0Lee", 7), "C", "new patient name holds a character the images cannot carry (U+0000)"},
        {"Case", "C\t1", "new patient ID holds a character the images cannot carry (U+0009)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        RunHarness harness;
        const TempFolder out;
        harness.scan({SourceImages::get()["ct"].path});
        // Called directly rather than through saveOnlyRun, which has no parameter for the patient
        // ID.
        harness.chooseSaveOnly(out.path(), c.name, c.id);
        AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
        EXPECT_FALSE(harness.pass(run, false));
        EXPECT_NE(run.failureLine().find(c.quoted), std::string::npos) << run.failureLine();
        const std::string& report = harness.observer->report;
        EXPECT_NE(report.find(c.quoted), std::string::npos) << report;
        EXPECT_TRUE(isValidUtf8(report));
        // Line breaks end the report's lines and are allowed. The cast matters where char is
        // signed: the byte C3 would be negative there and would count as a control character.
        EXPECT_FALSE(std::any_of(report.begin(), report.end(), [](char byte) {
            return byte != '\n' && static_cast<unsigned char>(byte) < 0x20;
        })) << report;
        EXPECT_TRUE(filesUnder(out.path()).empty());
    }
}

TEST(RunFaults, ADecoderErrorFailsTheFileAndIsReported) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ctJpeg"].path});
    addEraser(harness, EraseMode::multi);
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    // Replaces the decoder before the run starts. The return type has to be written out, because a
    // body that only throws would be deduced as void. The text of the exception must reach the
    // report.
    run.setJpegDecoder(
        [](std::span<const std::uint8_t>) -> JPEGLosslessImage { throw std::runtime_error("bad Huffman code"); });
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_NE(harness.observer->report.find("could not be decoded (bad Huffman code)"), std::string::npos)
        << harness.observer->report;
    EXPECT_TRUE(filesUnder(out.path()).empty());
}

TEST(RunFaults, AStreamOfAnotherGeometryFailsTheFile) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ctJpeg"].path});
    addEraser(harness, EraseMode::multi);
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    // Right pixel count, wrong geometry: the rows would be scrambled.
    run.setJpegDecoder([](std::span<const std::uint8_t>) {
        return JPEGLosslessImage{
            .width = 30, .height = 40, .precision = 12, .components = {std::vector<std::uint16_t>(1200)}};
    });
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_NE(harness.observer->report.find("decodes to 30 x 40 pixels"), std::string::npos)
        << harness.observer->report;
    EXPECT_TRUE(filesUnder(out.path()).empty());
}

TEST(PixelDecoding, EveryFragmentOfEveryFrameMakesItsStream) {
    const SourceImage& source = SourceImages::get()["multiJpeg"];
    RunHarness harness;
    harness.scan({source.path});
    const std::shared_ptr<ImgFile> file = harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->FileList.at(0);
    // With three frames, more than three fragments means that at least one frame is spread over
    // several, so joining them is really exercised.
    ASSERT_GT(file->pixelFragments.size(), 3u) << "the fixture should split frames over fragments";
    const std::vector<std::uint8_t> bytes = readBytes(source.path);
    std::string error;
    // Takes the bytes of the whole file, as the fragments give their positions as offsets into it.
    const auto streams = PixelDecoding::frameStreams(bytes, *file, error);
    ASSERT_EQ(streams.size(), 3u) << error;
    for (const auto& stream : streams) {
        // Keeps the index arithmetic below within the stream.
        ASSERT_GE(stream.size(), 4u);
        // FF D8 is the JPEG start-of-image marker; a stream that began with a later fragment of
        // its frame would not open with it.
        EXPECT_EQ(stream[0], 0xFF);
        EXPECT_EQ(stream[1], 0xD8);
        // EOI, possibly followed by one pad byte.
        const auto eoi = stream.size() - (stream.back() == 0xD9 ? 2 : 3);
        // A 10 byte stream has the end marker at 8 and 9, or at 7 and 8 when a pad byte follows.
        // Fragments have an even length in DICOM, hence the pad.
        EXPECT_EQ(stream[eoi], 0xFF);
        EXPECT_EQ(stream[eoi + 1], 0xD9);
    }

    // Without the offset table, the fragments that open with a start-of-image
    // marker begin the frames.
    ImgFile withoutTable = *file;
    withoutTable.basicOffsetTable.reset();
    // The result must equal the one found with the table, so both ways of finding the frames have
    // to agree.
    EXPECT_EQ(PixelDecoding::frameStreams(bytes, withoutTable, error), streams);

    // Without the offset table and the start markers the frames cannot be told
    // apart: the file is refused instead of guessed.
    ImgFile unsplittable = *file;
    unsplittable.basicOffsetTable.reset();
    std::vector<std::uint8_t> scrambled = bytes;
    for (const auto& fragment : unsplittable.pixelFragments) {
        // Overwrites the first byte of each fragment in a copy, so no fragment opens with FF D8
        // any more and nothing marks where a frame begins.
        scrambled[static_cast<std::size_t>(fragment.offset)] = 0x00;
    }
    // Cleared so that the text checked below can only come from the next call.
    error.clear();
    EXPECT_TRUE(PixelDecoding::frameStreams(scrambled, unsplittable, error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(ReportLine, ValuesWithCommasOrQuotesAreQuotedAndControlCharactersReplaced) {
    // A space needs no quotes; a comma or a quote does, as the next check shows. Quotes inside a
    // value are doubled, and an empty value leaves nothing after its comma.
    EXPECT_EQ(ReportLine::line({"DOE^JOHN", "ID 1"}), "DOE^JOHN,ID 1\n");
    EXPECT_EQ(ReportLine::line({"DOE, JOHN", "say \"hi\"", ""}), "\"DOE, JOHN\",\"say \"\"hi\"\"\",\n");
    // No control byte reaches the report: a NUL in a name, line breaks, tabs, DEL and C1 controls
    // (U+0085 here) each become U+FFFD; other UTF-8 stays as it is.
    const std::string mark = "\xEF\xBF\xBD";
    // The value with the line break needs no quotes once the break is replaced; the one with the
    // carriage return is quoted for its comma. C2 85 is one character in two bytes and becomes one
    // mark.
    EXPECT_EQ(ReportLine::line({std::string_view("DOE\0JOHN", 8), "two\nlines", "cr\r,x", "t\tab\x7F",
                                "\xC2\x85\xC3\x9C"}),
              "DOE" + mark + "JOHN,two" + mark + "lines,\"cr" + mark + ",x\",t" + mark + "ab" + mark + "," + mark +
                  "\xC3\x9C\n");
}

TEST(RunFaults, KeptTextsWithHighBytesAreWrittenBackByteForByte) {
    RunHarness harness;
    const TempFolder work;
    const TempFolder out;
    const auto copy = work.path() / "latin1.dcm";
    // dcmodify changes the file in place, so it works on a copy; other tests read the same
    // fixture.
    std::filesystem::copy_file(SourceImages::get()["ct"].path, copy);
    // ISO-8859-1: U with diaeresis is the single byte DC.
    const CommandResult modified =
        runTool("dcmodify", {"-nb", "-i", "(0008,0005)=ISO_IR 100", "-m", "(0010,0010)=M\xDCLLER^HANS", "-m",
                             "(0010,0030)=1975\xE9", copy.string()});
    ASSERT_EQ(modified.exitCode, 0) << modified.output;
    harness.scan({copy});
    // No new name: the file's own name is kept.
    AnonymizationRun run = saveOnlyRun(harness, out.path(), std::nullopt);
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto files = filesUnder(out.path());
    ASSERT_EQ(files.size(), 1u);
    const DumpResult before = dcmdumpOf(copy);
    const DumpResult after = dcmdumpOf(files[0]);
    ASSERT_TRUE(after.clean) << after.text;
    // Compares the dumped lines of source and output, so a kept value that was converted to
    // another character set on the way would show.
    EXPECT_EQ(after.lines.at("(0010,0010)"), before.lines.at("(0010,0010)"));
    EXPECT_EQ(after.lines.at("(0010,0030)"), before.lines.at("(0010,0030)"));
    // The folder and the report are UTF-8 throughout: the kept name is the file's text, read in
    // its character set, in the folder's name and in both name columns.
    const std::string name = "M\xC3\x9CLLER^HANS";
    // The byte DC in the file appears here as C3 9C. The element keeps its bytes while the
    // folder's name is converted.
    EXPECT_EQ(files[0].parent_path().filename().string(), name);
    const std::string& report = harness.observer->report;
    EXPECT_TRUE(isValidUtf8(report)) << report;
    const auto source = report.find("\n" + name);
    ASSERT_NE(source, std::string::npos) << report;
    // The search starts at the first hit, so the second name column has to follow the first one.
    EXPECT_NE(report.find(",CT," + name, source), std::string::npos) << report;
}

}  // namespace

namespace {

// A scanned copy of the CT fixture, changed after the scan as each case says.
struct SourceChange {
    // Names the case in failure messages, and the loop also compares it to pick out the case with
    // the size check.
    const char* label;
    // Called after the scan and before the run, with the path of the scanned copy.
    std::function<void(const std::filesystem::path& scanned)> change;
};

}  // namespace

// The run reads each file again: a file cut or replaced since the scan is named in the report and
// nothing is delivered from it.
TEST(RunFaults, ASourceCutOrReplacedAfterTheScanIsNotWritten) {
    const auto& images = SourceImages::get();
    // The cases go from changes that show in the file's size to one that does not. The last
    // replaces the patient's name in place, so a comparison of sizes alone would miss it.
    const std::vector<SourceChange> changes = {
        {"cut", [](const auto& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); }},
        {"cut by one byte",
         [](const auto& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1); }},
        {"another encoding",
         [&](const auto& path) {
             std::filesystem::copy_file(images["ctBig"].path, path, std::filesystem::copy_options::overwrite_existing);
         }},
        {"the same size, another patient",
         [](const auto& path) {
             ASSERT_EQ(runTool("dcmodify", {"-nb", "-m", "(0010,0010)=DOE^JANE", path.string()}).exitCode, 0);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.label);
        RunHarness harness;
        const TempFolder work;
        const TempFolder out;
        const auto scanned = work.path() / "image.dcm";
        std::filesystem::copy_file(images["ct"].path, scanned);
        const auto sizeScanned = std::filesystem::file_size(scanned);
        harness.scan({scanned});
        change.change(scanned);
        if (std::string(change.label) == "the same size, another patient") {
            // Guards the case itself: if the edit changed the size, the test would no longer prove
            // that a change of content alone is noticed.
            ASSERT_EQ(std::filesystem::file_size(scanned), sizeScanned);
        }
        AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
        EXPECT_FALSE(harness.pass(run, false));
        EXPECT_NE(harness.observer->report.find(scanned.string() + " was not written: it changed after it was scanned"),
                  std::string::npos)
            << harness.observer->report;
        EXPECT_TRUE(filesUnder(out.path()).empty());
    }
}

TEST(RunFaults, AWriteFailingPartWayLeavesNoFileAndFailsTheRun) {
    RunHarness harness;
    const TempFolder out;
    const auto& source = SourceImages::get()["ct"].path;
    harness.scan({source});
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    // The first call writes half of what it is given, which a write may do, so the run has to call
    // again for the rest. That call fails as a full disk would. By then a partial file exists, and
    // it must be removed. The flag lives in the lambda, hence mutable.
    run.setWriteChunk([written = false](int fd, const std::uint8_t* data, std::size_t count) mutable -> ssize_t {
        if (written) {
            errno = ENOSPC;
            return -1;
        }
        written = true;
        return ::write(fd, data, count / 2);
    });
    EXPECT_FALSE(harness.pass(run, false));
    const std::string& report = harness.observer->report;
    EXPECT_NE(report.find("0000-0001.dcm could not be created (No space left on device); nothing of " +
                          source.string() + " was saved"),
              std::string::npos)
        << report;
    // The half already written must not be left behind under the name of a finished image.
    EXPECT_TRUE(filesUnder(out.path()).empty());
}

// The same on a real full disk: a small tmpfs, where the test may mount one (as root).
TEST(RunFaults, AFullDiskLeavesNoFileAndFailsTheRun) {
    const TempFolder out;
    // Mounted over the temporary folder, so writes below it are limited to 8 KiB. If mounting is
    // refused, the test is skipped before there is anything to unmount.
    if (::mount("tmpfs", out.path().c_str(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    // Unmounts on each way out of the test. It is declared after the folder and so destroyed
    // before it, which frees the folder for its own cleanup. MNT_DETACH works even if something in
    // the mount is still in use.
    struct Unmount {
        const std::filesystem::path& path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{out.path()};
    RunHarness harness;
    // Three frames of 64 x 48 16-bit pixels: more than the disk holds.
    harness.scan({SourceImages::get()["multi"].path});
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_NE(harness.observer->report.find("0000-0001.dcm could not be created"), std::string::npos)
        << harness.observer->report;
    EXPECT_TRUE(filesUnder(out.path()).empty());
}

TEST(RunFaults, AStoppedRunNamesEveryFileItDidNotReach) {
    const auto& images = SourceImages::get();
    RunHarness harness;
    const TempFolder work;
    const TempFolder out;
    std::vector<std::filesystem::path> copies;
    // The order counts: the test expects the run to take the files as listed, so the first is
    // saved, the second fails and the last two are not reached.
    for (const char* name : {"ct", "ctSecond", "ctOtherStudy", "otherPatient"}) {
        copies.push_back(work.path() / (std::string(name) + ".dcm"));
        std::filesystem::copy_file(images[name].path, copies.back());
    }
    harness.scan(copies);
    // Cut after the scan, so the run fails at this file and not at an earlier step.
    std::filesystem::resize_file(copies[1], 200);
    AnonymizationRun run = saveOnlyRun(harness, out.path(), "Case");
    EXPECT_FALSE(harness.pass(run, false));
    const std::string& report = harness.observer->report;
    // A file finished before the failure stays; stopping the run does not take it back.
    EXPECT_EQ(filesUnder(out.path()).size(), 1u) << "the file before the failing one";
    EXPECT_NE(report.find(copies[1].string() + " was not written"), std::string::npos) << report;
    for (const auto& notReached : {copies[2], copies[3]}) {
        EXPECT_NE(report.find("Not written: " + notReached.string() + " (the run stopped)"), std::string::npos)
            << report;
    }
    // The saved file must not be listed among those the run did not reach.
    EXPECT_EQ(report.find("Not written: " + copies[0].string()), std::string::npos);
}
