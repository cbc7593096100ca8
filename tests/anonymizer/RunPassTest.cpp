/*
 * Runs whole anonymization passes over small trees of scanned images and checks the results: file
 * names, progress, report lines, saved files and upload bodies. A test scans images into the
 * harness's tree, adjusts the settings, builds an AnonymizationRun on that tree and starts a pass.
 * A retry pass must go through the run object that did the first pass, since the refused files and
 * the names given are carried over. Uploads end either in a lambda that returns a chosen outcome
 * or in the real portal client talking to a fake portal. The tree is shared with the run, so tests
 * take its mutex before they read or change records.
 */
#include "AnonymizerFixtures.h"
#include "support/FakePortal.h"
#include "support/UploadFormFields.h"

#include "anonymizer/PixelDecoding.h"
#include "anonymizer/communications.h"
#include "dicom/TagNumber.h"

#include "support/TempFolder.h"
#include "dicom/PatientInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace {

// First line of each pass's report, line end included. Tests that compare it with the output of
// lines() cut off the last character, because lines() strips the line ends.
const std::string header = "Patient Name,Patient ID,Study Date,Modality,New Patient Name,New Patient ID\n";

// Cuts the text at each '\n' and drops whatever follows the last one, so "a\nb" gives just "a" and
// an empty text gives no lines. A report line therefore counts only once it is ended, while an
// empty line in between is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        result.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return result;
}

// Keeps the order of the files as given, so the comparisons against fixed lists also check the
// order in which filesUnder returns them. lexically_relative works on the path text alone and does
// not touch the disk.
std::vector<std::string> relative(const std::vector<std::filesystem::path>& files, const std::filesystem::path& base) {
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.lexically_relative(base).string());
    }
    return names;
}

// The returned sender holds a reference to the counter, so the counter must outlive the run that
// uses the sender.
UploadSender countingSender(int& calls) {
    return [&calls](const UploadRequest&, std::span<const std::uint8_t>) {
        ++calls;
        return UploadOutcome::accepted;
    };
}

// One OT and two CT files are scanned and the filter lets CT through. The skipped file still
// counts towards the total of three: the first progress value is therefore 2/3 of 100, not 1/2,
// and the bar ends at exactly 100.
TEST(RunPass, SeriesOutsideTheModalityFilterCountProgressButAreNotWritten) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan({sources["mono8"].path, sources["ct"].path, sources["ctSecond"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    harness.settings.exportAll = false;
    harness.settings.exportCT = true;
    // The sender may be null here because the pass saves files and uploads nothing.
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;

    EXPECT_EQ(run.filesToUpload(), 3);
    // The OT series comes first and adds its file without an update.
    EXPECT_EQ(harness.observer->progress, (std::vector<double>{200.0 / 3, 100.0}));
    EXPECT_EQ(relative(filesUnder(out.path()), out.path()),
              (std::vector<std::string>{"Case1/0000-0001.dcm", "Case1/0000-0002.dcm"}));
    // DICOM text values have an even length: Case1 has five characters and gets a trailing space,
    // C1 has two and stays as it is. The report shows the padded value.
    EXPECT_EQ(lines(harness.observer->report), (std::vector<std::string>{header.substr(0, header.size() - 1),
                                                                         "DOE^JOHN,PID12345,20200315,CT,Case1 ,C1"}));
}

// File numbers come from a file's place in its series, not from a count of the files written. With
// the first of two CT files deselected, the second is still saved as 0000-0002, and no 0000-0001
// appears.
TEST(RunPass, UnselectedFilesKeepTheirPlaceInTheNames) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan({sources["ct"].path, sources["ctSecond"].path, sources["otherPatient"].path});
    {
        const std::lock_guard lock(harness.tree.mutex);
        harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->FileList.at(0)->selectedForAnonymize = false;
    }
    // The last text is the number of the first patient, so the two patients become Case0 and
    // Case1.
    harness.chooseSaveOnly(out.path(), "Case", "C", "0");
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    // Two patients from 0: one digit; the second series of the pass is counter 1.
    EXPECT_EQ(relative(filesUnder(out.path()), out.path()),
              (std::vector<std::string>{"Case0/0000-0002.dcm", "Case1/0001-0001.dcm"}));
    // A name with a comma is quoted, so the line keeps six fields.
    EXPECT_EQ(lines(harness.observer->report).at(2), "\"ROE, JANE \",PID999,20200315,CT,Case1 ,C1");
}

// Two studies of one patient share the number 1 and differ by a letter. The letter is kept in the
// study's timepoint and joined on when files and folders are named, so the patient's own new name
// stays "Case1 " without it.
TEST(RunPass, TimepointsGiveEachStudyItsLetterAndFolder) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan({sources["ct"].path, sources["ctOtherStudy"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    harness.settings.setTimepoints = true;
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;

    // A set makes the check independent of which study comes first in the tree and so gets A. Two
    // studies with the same letter would leave one entry and fail the comparison.
    std::set<std::string> letters;
    {
        const std::lock_guard lock(harness.tree.mutex);
        const auto& patient = *harness.tree.records.at(0);
        EXPECT_EQ(patient.newName, "Case1 ");
        for (const auto& study : patient.StudyList) {
            letters.insert(study->timepoint);
        }
    }
    EXPECT_EQ(letters, (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(relative(filesUnder(out.path()), out.path()).size(), 2u);
    for (const auto& name : {"Case1A", "Case1B"}) {
        EXPECT_TRUE(std::filesystem::exists(out.path() / name)) << name;
        const auto files = filesUnder(out.path() / name);
        // Must stop the test when it fails, since files[0] is read next.
        ASSERT_EQ(files.size(), 1u);
        // The brackets make this an exact match on the patient name in the dump. Case1A has six
        // characters and needs no padding, so the closing bracket follows directly.
        EXPECT_NE(dcmdumpOf(files[0]).lines.at("(0010,0010)").find(std::string("[") + name + "]"), std::string::npos);
    }
}

TEST(RunPass, RetryPassResendsOnlyTheRefusedFilesUnderTheSameNames) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan({sources["ct"].path, sources["ctSecond"].path, sources["otherPatient"].path});
    RunSettings& settings = harness.settings;
    // This run both saves and sends, so a refused upload also shows as a file that is absent from
    // the folder: three files go in and two are saved.
    harness.chooseSaveOnly(out.path(), std::nullopt);
    settings.send = true;
    settings.sendReason = 3;
    settings.wizUsername = "user";
    settings.wizPassword = "secret";
    settings.randomizePatients = true;
    // Name prefix, ID prefix and first number. Two patients from 7 use up the numbers 7 and 8,
    // which randomizePatients hands out in shuffled order.
    harness.texts = {"Res", "R", "7"};
    int calls = 0;
    std::vector<std::string> sentNames;
    const UploadSender refuseFirst = [&](const UploadRequest& request, std::span<const std::uint8_t>) {
        EXPECT_EQ(request.url, "http://127.0.0.1:1/qrvl/uploads_html.auto_upload");
        // Refuses the first call and accepts the later ones. The first pass makes calls 1 to 3, so
        // the retry's one upload is call 4.
        return ++calls == 1 ? UploadOutcome::refused : UploadOutcome::accepted;
    };
    AnonymizationRun run(harness.tree, harness.observer, refuseFirst, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    const auto firstFiles = relative(filesUnder(out.path()), out.path());
    ASSERT_EQ(firstFiles.size(), 2u) << "the refused file is not saved";
    std::string firstNames;
    std::size_t refused = 0;
    {
        // The refused file waits in its series' FailedFileList, which is where the retry pass gets
        // its work from. The new names are noted here too, to compare them after the retry.
        const std::lock_guard lock(harness.tree.mutex);
        for (const auto& patient : harness.tree.records) {
            firstNames += patient->newName + "|";
            for (const auto& study : patient->StudyList) {
                for (const auto& series : study->SeriesList) {
                    refused += series->FailedFileList.size();
                }
            }
        }
    }
    EXPECT_EQ(refused, 1u);

    // The second argument asks for a retry pass. It has to be the same run object and must not
    // shuffle again, or the resent file would carry another patient's number than its siblings
    // already accepted.
    ASSERT_TRUE(harness.pass(run, true)) << harness.observer->report;
    EXPECT_EQ(calls, 4);
    // The total is set anew for each pass, so it is now the one refused file rather than three.
    EXPECT_EQ(run.filesToUpload(), 1);
    const auto allFiles = relative(filesUnder(out.path()), out.path());
    EXPECT_EQ(allFiles.size(), 3u);
    std::string retryNames;
    {
        const std::lock_guard lock(harness.tree.mutex);
        for (const auto& patient : harness.tree.records) {
            retryNames += patient->newName + "|";
        }
    }
    EXPECT_EQ(retryNames, firstNames) << "the retry reuses the first pass's shuffled numbers";
    // Res7 and Res8 in some order: the numbers are shuffled, not changed.
    EXPECT_TRUE(firstNames == "Res7|Res8|" || firstNames == "Res8|Res7|") << firstNames;
    const auto report = lines(harness.observer->report);
    // The report grows over both passes, and each pass begins its part with its own header line.
    EXPECT_EQ(std::count(report.begin(), report.end(), header.substr(0, header.size() - 1)), 2);
}

// The third text must be a whole number. When it is not, the pass returns false before the sender
// is called, and the reason stands in the report.
TEST(RunPass, SecondOpinionWithoutARepeatNumberDoesNotStart) {
    RunHarness harness;
    harness.scan({SourceImages::get()["ct"].path});
    RunSettings& settings = harness.settings;
    settings.send = true;
    settings.sendReason = 2;
    settings.wizUsername = "doctor@example.org";
    settings.wizCaseNumber = "123";
    harness.texts = {"Case", "Case", "not a number"};
    int calls = 0;
    AnonymizationRun run(harness.tree, harness.observer, countingSender(calls), "http://127.0.0.1:1");
    EXPECT_FALSE(harness.pass(run, false));
    EXPECT_EQ(calls, 0);
    EXPECT_NE(harness.observer->report.find("is not a whole number"), std::string::npos);
}

}  // namespace

namespace {

// Calls the run on a worker thread while this thread reads the same records. If either side
// touched them without the tree's mutex, it would be a data race, which a thread sanitizer build
// can report even when the values come out right.
TEST(RunPass, TreeReadsOnTheMainThreadRaceNotWithTheRunConcurrently) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder out;
    harness.scan(
        {sources["ct"].path, sources["ctSecond"].path, sources["otherPatient"].path, sources["ctOtherStudy"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    harness.settings.setTimepoints = true;
    {
        const std::lock_guard lock(harness.tree.mutex);
        harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0)->erasers.emplace_back(EraseMode::multi, 1, 0.0,
                                                                                            0.0, 8.0, 8.0, 40, 30);
    }
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    std::atomic<bool> done{false};
    // A plain bool is enough: the worker writes it before it ends, and this thread reads it after
    // join(), which orders the two accesses.
    bool result = false;
    std::thread worker([&] {
        result = run.anonymizeSelection(harness.settings, harness.texts, false);
        // Set last, since it ends the reading loop below.
        done = true;
    });
    // What the patient table and the viewers read, read over and over while the run writes.
    std::size_t reads = 0;
    // The predicate doubles as the reader: each evaluation locks the tree, walks the fields the
    // run fills in and then reports whether the worker is done. The lock is taken anew each time,
    // so the run gets its turn between two evaluations.
    harness.queue->runUntil(
        [&] {
            const std::lock_guard lock(harness.tree.mutex);
            for (const auto& patient : harness.tree.records) {
                reads += patient->newName.size() + patient->newID.size();
                for (const auto& study : patient->StudyList) {
                    reads += study->timepoint.size();
                    for (const auto& series : study->SeriesList) {
                        reads += series->FailedFileList.size();
                        for (const auto& file : series->FileList) {
                            for (const auto& tag : file->tagList) {
                                reads += tag.removeDuringAnonymize ? 1 : 0;
                                reads += tag.newStringValue ? tag.newStringValue->size() : 0;
                            }
                        }
                    }
                }
            }
            return done.load();
        },
        std::chrono::seconds(120));
    worker.join();
    // Handles what the worker queued just before it ended, so that the observer's report is
    // complete when it is read.
    harness.queue->drain();
    EXPECT_TRUE(result) << harness.observer->report;
    // Shows that the loop really found data to read, and gives the sum a use.
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(filesUnder(out.path()).size(), 4u);
}

// A large image takes seconds to decode: the patient table's repaint reads the tree meanwhile,
// so the rewrite holds the tree's lock only to read and mark the records.
TEST(RunPass, TreeIsReadableWhileAFileDecodesConcurrently) {
    // The decoder is replaced by one that stops halfway and waits, which freezes the run in the
    // middle of a file. The tree is inspected at that point, then the decoder is let go and the
    // finished result is checked.
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ctJpeg"].path});
    harness.chooseSaveOnly(out.path(), "Case", "C", "1");
    // Keeps the image at hand for the two later checks, before and after the records are marked.
    std::shared_ptr<ImgFile> file;
    {
        const std::lock_guard lock(harness.tree.mutex);
        auto& series = *harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0);
        // An eraser changes pixels, so the compressed image has to be decoded first. Without a
        // call to the decoder, the wait for it further down would not end.
        series.erasers.emplace_back(EraseMode::multi, 1, 1.0, 1.0, 4.0, 4.0, 40, 30);
        file = series.FileList.at(0);
    }
    AnonymizationRun run(harness.tree, harness.observer, nullptr, "http://127.0.0.1:1");
    // The two promises signal in opposite directions: decoding tells this thread that the decoder
    // was entered, release tells the decoder to go on. The second is turned into a shared_future
    // because the decoder lambda must be copyable and may wait on it more than once.
    std::promise<void> decoding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    run.setJpegDecoder([&decoding, &entered, released](std::span<const std::uint8_t> stream) {
        // A promise can be set just once and throws on a second set_value, so only the first entry
        // into the decoder signals. Later calls find the release already given and pass straight
        // through.
        if (!entered.exchange(true)) {
            decoding.set_value();
        }
        released.wait();
        return PixelDecoding::decodeLossless(stream);
    });
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = run.anonymizeSelection(harness.settings, harness.texts, false);
        done = true;
    });
    decoding.get_future().wait();
    {
        // Only tried, not waited for: if the run held the lock during decoding, a blocking lock
        // here would deadlock, because the decoder waits for the release that this thread gives
        // later. A failed check must not leave the test early either, since destroying a thread
        // that has not been joined ends the program.
        std::unique_lock lock(harness.tree.mutex, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "the decoder runs under the tree's lock";
        if (lock.owns_lock()) {
            // Shows the order of the work: the patient has its new name before decoding starts,
            // while no tag of the file is marked for removal or given a new value until the
            // rewrite has succeeded.
            std::size_t marked = 0;
            for (const auto& tag : file->tagList) {
                marked += tag.removeDuringAnonymize || tag.newStringValue ? 1 : 0;
            }
            EXPECT_EQ(marked, 0u) << "the records are marked once the rewrite is done";
            EXPECT_EQ(harness.tree.records.at(0)->newName, "Case1 ");
        }
    }
    // Without this the worker would stay in the decoder and join() would block.
    release.set_value();
    harness.queue->runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    worker.join();
    harness.queue->drain();
    EXPECT_TRUE(result) << harness.observer->report;
    EXPECT_EQ(filesUnder(out.path()).size(), 1u);
    const std::lock_guard lock(harness.tree.mutex);
    // Tag (0010,0010) is the patient name. The comparison also fails when no new value was set at
    // all.
    const TagInfo* name = file->findTag(tagNumber(0x0010, 0x0010));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->newStringValue, "Case1 ");
}

}  // namespace

namespace {

// The time limits are short so that a broken exchange fails a test within seconds. The stall limit
// of 5 s lies below the total of 10 s, so a silent connection is noticed first.
PortalSettings portalSettings(const std::string& baseUrl) {
    PortalSettings s;
    s.baseUrl = baseUrl;
    s.localVersion = "1.0";
    s.connectTimeout = std::chrono::seconds(2);
    s.totalTimeout = std::chrono::seconds(10);
    s.stallTimeout = std::chrono::seconds(5);
    return s;
}

// The run sending through the portal client's own upload exchange to the fake
// portal; afterEachUpload runs after every exchange.
std::unique_ptr<AnonymizationRun> portalRun(RunHarness& harness, FakePortal& portal,
                                            std::function<void()> afterEachUpload = {}) {
    // Shared ownership, because the client must live on in the returned run after this function
    // ends.
    auto client = std::make_shared<communications>(harness.session, portalSettings(portal.baseUrl()));
    if (!afterEachUpload) {
        return AnonymizationRun::withPortalClient(harness.tree, client, harness.observer);
    }
    return std::make_unique<AnonymizationRun>(
        harness.tree, harness.observer,
        [client, afterEachUpload](const UploadRequest& request, std::span<const std::uint8_t> body) {
            // The outcome is fixed before the callback runs, so a callback that changes the
            // portal's answer affects the next upload, not this one.
            const UploadOutcome outcome = client->upload(request, body);
            afterEachUpload();
            return outcome;
        },
        client->portalBase());
}

// Research uploads log in with a user name and password. The texts name the first patient Res7
// with ID RID7 and the next one Res8 with RID8. Saving is not switched on here; tests that also
// want files on disk add it.
void researchUpload(RunHarness& harness) {
    RunSettings& settings = harness.settings;
    settings.send = true;
    settings.sendReason = 3;
    settings.wizUsername = "user";
    settings.wizPassword = "secret";
    harness.texts = {"Res", "RID", "7"};
}

// Where uploads for reasons 2 and 3 go. A research study, reason 1, names its own path instead.
const std::string uploadPath = "/qrvl/uploads_html.auto_upload";

TEST(PortalUpload, ResearchStudyUploadsFillThePatternsAndSendTheVisit) {
    RunHarness harness;
    const TempFolder out;
    harness.scan({SourceImages::get()["ct"].path});
    RunSettings& settings = harness.settings;
    settings.send = true;
    settings.sendReason = 1;
    settings.wizUsername = "user";
    settings.wizPassword = "secret";
    ResearchStudy study;
    study.uploadUrl = "studies/trial/upload";
    // With visit 3 and repeat 2 the name becomes S-3-2. The ID takes %site% from the chosen
    // patient's own values and becomes X3.
    study.newNamePattern = "S-%visit%-%repeat%";
    study.newIdPattern = "%site%%visit%";
    study.startSequenceChoice = true;
    study.visits = std::map<std::string, std::int64_t>{{"Baseline", 3}};
    settings.researchStudies = {study};
    settings.researchPatients = {ResearchPatient{"42", "Patient 42", {{"%site%", "X"}}}};
    // Studies are picked by an index from 0 but patients by a number from 1: each list has one
    // entry, and the expected patient ID 42 belongs to the first patient.
    settings.researchStudy = 0;
    settings.wizSelectedPatient = 1;
    settings.wizVisitInd = 3;
    settings.wizSequenceNumber = "2";
    FakePortal portal;
    portal.answer("POST", "/studies/trial/upload", {200, "ok", {}});
    const auto run = portalRun(harness, portal);
    ASSERT_TRUE(harness.pass(*run, false)) << harness.observer->report;
    const auto sent = portal.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The 28 characters reach one past the space after the path, to the H of HTTP, so the check
    // also fails if anything follows the path.
    EXPECT_EQ(sent[0].requestLine.substr(0, 28), "POST /studies/trial/upload H");
    const auto fields = formFields(sent[0].body);
    EXPECT_EQ(fields.at("i_username"), "user");
    EXPECT_EQ(fields.at("i_password"), "secret");
    EXPECT_EQ(fields.at("i_patient_id"), "42");
    EXPECT_EQ(fields.at("i_visit_ind"), "3");
    // The file part holds a whole DICOM file with the pattern's name, padded.
    const std::string& file = fields.at("i_file");
    // A DICOM file starts with a preamble of 128 bytes followed by the letters DICM.
    EXPECT_EQ(file.substr(128, 4), "DICM");
    EXPECT_NE(file.find("S-3-2 "), std::string::npos);
    EXPECT_NE(file.find("X3"), std::string::npos);
    // The closing delimiter is the boundary with two hyphens on either side and a line end, 13
    // characters in all; the opening one checked next lacks the trailing hyphens.
    EXPECT_EQ(sent[0].body.substr(sent[0].body.size() - 13), "--AaB03xy--\r\n");
    EXPECT_EQ(sent[0].body.substr(0, 9), "--AaB03xy");
    EXPECT_NE(harness.observer->report.find(",S-3-2 ,X3\n"), std::string::npos) << harness.observer->report;
}

// Both reasons send the same form to the same path. They differ in the password field, which
// carries the case number for a second opinion and the password for research.
TEST(PortalUpload, SecondOpinionAndResearchSendFourPartsWithTheUnpaddedID) {
    for (const std::int64_t reason : {2, 3}) {
        // A fresh harness and portal for each reason, so the request count and the report start
        // empty.
        RunHarness harness;
        harness.scan({SourceImages::get()["ct"].path});
        RunSettings& settings = harness.settings;
        settings.send = true;
        settings.sendReason = reason;
        settings.wizUsername = "user@example.org";
        settings.wizPassword = "secret";
        settings.wizCaseNumber = "case-77";
        harness.texts = {"Name", "ID", "5"};
        FakePortal portal;
        portal.answer("POST", uploadPath, {200, "ok", {}});
        const auto run = portalRun(harness, portal);
        ASSERT_TRUE(harness.pass(*run, false)) << harness.observer->report;
        const auto sent = portal.requests();
        ASSERT_EQ(sent.size(), 1u);
        const auto fields = formFields(sent[0].body);
        EXPECT_EQ(fields.size(), 4u) << "no visit part";
        EXPECT_EQ(fields.at("i_password"), reason == 2 ? "case-77" : "secret");
        // ID5 is padded to ID5 in the file, but the form carries it as formed.
        EXPECT_EQ(fields.at("i_patient_id"), "ID5");
        // ID5 has three characters, so the file stores it with one trailing space, which the form
        // field above must not have.
        EXPECT_NE(fields.at("i_file").find("ID5 "), std::string::npos);
    }
}

}  // namespace

namespace {

TEST(PortalUpload, RefusedFilesAreResentInTheRetryPassUnderTheSameNames) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    harness.scan({sources["ct"].path, sources["ctSecond"].path, sources["otherPatient"].path});
    researchUpload(harness);
    FakePortal portal;
    portal.answer("POST", uploadPath, {500, "busy", {}});
    // The portal refuses the first file only.
    const auto run = portalRun(harness, portal, [&] { portal.answer("POST", uploadPath, {200, "ok", {}}); });
    ASSERT_TRUE(harness.pass(*run, false)) << harness.observer->report;
    const auto first = portal.requests();
    ASSERT_EQ(first.size(), 3u);

    ASSERT_TRUE(harness.pass(*run, true)) << harness.observer->report;
    // The portal keeps the requests of both passes: 0 to 2 are the first pass, with the refused
    // one at 0, and 3 is the retry.
    const auto all = portal.requests();
    ASSERT_EQ(all.size(), 4u) << "only the refused file goes again";
    const auto refused = formFields(first[0].body);
    const auto resent = formFields(all[3].body);
    EXPECT_EQ(resent.at("i_patient_id"), refused.at("i_patient_id"));
    // Anything the rewrite generates, not just the name and ID, has to come out the same in the
    // retry.
    EXPECT_EQ(resent.at("i_file"), refused.at("i_file")) << "the same file, byte for byte";
    const auto contentType = std::find_if(all[3].headers.begin(), all[3].headers.end(),
                                          [](const auto& h) { return h.first == "Content-Type"; });
    ASSERT_NE(contentType, all[3].headers.end());
    EXPECT_EQ(contentType->second, "multipart/form-data; boundary=AaB03xy");
}

// Two images with one instance number: an eraser drawn on the second goes into it alone, in
// the retry of its refused upload and in a second run as in the first pass.
TEST(PortalUpload, AnEraserOnOneOfTwoImagesNumberedAlikeStaysOnItInRetriesAndASecondRun) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    harness.scan({sources["ct"].path, sources["ctTwin"].path});
    {
        const std::lock_guard lock(harness.tree.mutex);
        Series& series = *harness.tree.records.at(0)->StudyList.at(0)->SeriesList.at(0);
        ASSERT_EQ(series.FileList.size(), 2u);
        // The test makes sense only if the two numbers are equal: then the number cannot tell the
        // images apart.
        ASSERT_EQ(series.FileList[0]->seq, series.FileList[1]->seq);
        Eraser eraser(EraseMode::single, series.FileList[1]->seq.value_or(1), 0, 0, 5, 5, sources["ct"].width,
                      sources["ct"].height);
        // Ties the eraser to one image by its path. By number alone, it would match both files.
        eraser.image = ImageRef{sources["ctTwin"].path, 0};
        series.erasers.push_back(eraser);
    }
    researchUpload(harness);
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "ok", {}});
    // The portal refuses the second upload only.
    int uploads = 0;
    // Runs after each upload and sets the answer for the next one: after upload 1 it sets 500, so
    // upload 2 is refused; after upload 2 it sets 200, so the retry goes through.
    const auto run = portalRun(harness, portal, [&] {
        portal.answer("POST", uploadPath, {++uploads == 1 ? 500 : 200, "", {}});
    });
    ASSERT_TRUE(harness.pass(*run, false)) << harness.observer->report;
    ASSERT_TRUE(harness.pass(*run, true)) << harness.observer->report;
    // A new run over the same tree, without a new scan, so the eraser stored in the series is
    // applied again. With two uploads, one retry and two more, the portal sees five requests.
    const auto second = portalRun(harness, portal);
    ASSERT_TRUE(harness.pass(*second, false)) << harness.observer->report;

    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 5u);
    const TempFolder sent;
    // Takes the file out of an upload's form, writes it to disk and lets DCMTK read its pixels, so
    // the check does not rely on the code under test to decode its own output.
    const auto pixelsSent = [&](std::size_t request) {
        const std::string file = formFields(requests[request].body).at("i_file");
        return dcmtkPixels(
            sent.write("sent" + std::to_string(request) + ".dcm", std::vector<std::uint8_t>(file.begin(), file.end())));
    };
    const auto plain = dcmtkPixels(sources["ct"].path);
    const auto twin = dcmtkPixels(sources["ctTwin"].path);
    // Both sources must have equal pixels, so that one reference image serves for all five
    // requests and a difference from it means that the eraser was applied.
    ASSERT_EQ(plain, twin);
    // First pass: ct, then its twin (refused); the retry: the twin; the second run: both.
    const std::vector<bool> erased = {false, true, true, false, true};
    for (std::size_t i = 0; i < erased.size(); ++i) {
        const auto pixels = pixelsSent(i);
        // Equal sizes are required first, so that a difference found below lies in the sample
        // values and not in a cut image.
        ASSERT_EQ(pixels.size(), plain.size()) << "request " << i;
        EXPECT_EQ(pixels != plain, erased[i]) << "request " << i;
    }
    EXPECT_EQ(pixelsSent(2), pixelsSent(1)) << "the retry sends the same erased image";
}

// The portal would end the file part at the boundary text and keep a cut image
// as accepted: such a file is not sent at all, and the run says which one.
TEST(PortalUpload, AFileHoldingTheBoundaryIsNotSentAndFailsTheRunByName) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    const TempFolder folder;
    // The pixel data ends the file: its last samples spell the boundary.
    std::vector<std::uint8_t> bytes = readBytes(sources["otherPatient"].path);
    const std::string boundary = "AaB03xy";
    // Overwrites seven bytes, starting eight before the end, so the last byte and the file's size
    // stay as they were and the lengths recorded in the file still hold.
    std::copy(boundary.begin(), boundary.end(), bytes.end() - 8);
    const auto holding = folder.path() / "holding.dcm";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is scanned.
    std::ofstream(holding, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    harness.scan({sources["ct"].path, holding});
    researchUpload(harness);
    harness.chooseSaveOnly(folder.path() / "out", std::nullopt);
    FakePortal portal;
    portal.answer("POST", uploadPath, {200, "ok", {}});
    const auto run = portalRun(harness, portal);

    EXPECT_FALSE(harness.pass(*run, false));
    const auto sent = portal.requests();
    ASSERT_EQ(sent.size(), 1u) << "only the first patient's file";
    EXPECT_EQ(formFields(sent[0].body).at("i_patient_id"), "RID7");
    for (const auto& request : sent) {
        // ROE is the surname in the second source file. It must not turn up anywhere in what was
        // sent.
        EXPECT_EQ(request.body.find("ROE"), std::string::npos);
    }
    // The output folder lies inside the folder that holds the prepared source, so only files
    // written by the run are counted.
    EXPECT_EQ(filesUnder(folder.path() / "out").size(), 1u) << "nor saved";
    const auto report = lines(harness.observer->report);
    ASSERT_EQ(report.size(), 4u) << harness.observer->report;
    EXPECT_EQ(report[3], "Failed: the file " + holding.string() +
                             " was not sent or saved: its bytes hold the upload form's boundary AaB03xy");
}

TEST(PortalUpload, ADroppedConnectionStopsTheRunAtTheFirstFile) {
    const SourceImages& sources = SourceImages::get();
    RunHarness harness;
    harness.scan({sources["ct"].path, sources["otherPatient"].path});
    researchUpload(harness);
    FakePortal portal;
    portal.setMode(FakePortal::Mode::drop);
    const auto run = portalRun(harness, portal);
    EXPECT_FALSE(harness.pass(*run, false));
    // At most one rather than exactly one: the dropped connection may or may not have been
    // recorded as a request. Two would mean that the run went on to the second file.
    EXPECT_LE(portal.requests().size(), 1u);
    const auto report = lines(harness.observer->report);
    // A stopped run accounts for both files: the header, the first patient's line, the file at
    // which it stopped, and the one it did not reach.
    ASSERT_EQ(report.size(), 4u) << harness.observer->report;
    EXPECT_EQ(report[1], "DOE^JOHN,PID12345,20200315,CT,Res7,RID7");
    EXPECT_EQ(report[2], "Failed: the connection to the portal dropped while sending " + sources["ct"].path.string());
    EXPECT_EQ(report[3], "Not written: " + sources["otherPatient"].path.string() + " (the run stopped)");
}

// Two patients of one file each, uploaded for research and saved.
void uploadAndSaveTwoPatients(RunHarness& harness, const std::filesystem::path& destination) {
    const SourceImages& sources = SourceImages::get();
    harness.scan({sources["ct"].path, sources["otherPatient"].path});
    researchUpload(harness);
    harness.settings.save = true;
    harness.settings.destURL = destination;
}

// Uploading and saving: a file the portal refused was not saved. When the user gives up on it,
// it is saved as its pass wrote it (the very bytes the portal refused, under that pass's name),
// and the report names it as not sent.
TEST(PortalUpload, GivingUpOnARefusedFileSavesTheBytesItsPassWrote) {
    RunHarness harness;
    const TempFolder out;
    uploadAndSaveTwoPatients(harness, out.path());
    std::vector<std::string> refusedFiles;
    // Refuses while nothing has been recorded, so just the first upload. The file part is copied
    // out of the body for the byte comparison at the end.
    const UploadSender refuseFirst = [&](const UploadRequest&, std::span<const std::uint8_t> body) {
        if (!refusedFiles.empty()) {
            return UploadOutcome::accepted;
        }
        refusedFiles.push_back(formFields(std::string(body.begin(), body.end())).at("i_file"));
        return UploadOutcome::refused;
    };
    AnonymizationRun run(harness.tree, harness.observer, refuseFirst, "http://127.0.0.1:1");
    ASSERT_TRUE(harness.pass(run, false)) << harness.observer->report;
    ASSERT_EQ(filesUnder(out.path()).size(), 1u);

    std::atomic<bool> done{false};
    bool allSaved = false;
    // Giving up runs on a worker, as a pass does in the threaded tests, while this thread serves
    // the queue until it is done.
    std::thread worker([&] {
        allSaved = run.giveUpRefusedFiles();
        done = true;
    });
    EXPECT_TRUE(harness.queue->runUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    worker.join();
    harness.queue->drain();

    EXPECT_TRUE(allSaved);
    const auto saved = filesUnder(out.path());
    ASSERT_EQ(saved.size(), 2u);
    const auto report = lines(harness.observer->report);
    // Guards the index size() - 2 below, which would wrap around on a shorter report.
    ASSERT_GE(report.size(), 2u);
    // The source path stands between "Not sent: ", which is 10 characters long, and the " ("
    // before the reason. Reading it from the report avoids assuming which of the two files was
    // refused; the next check confirms the whole line.
    const std::string source = report[report.size() - 2].substr(10, report[report.size() - 2].find(" (") - 10);
    EXPECT_EQ(report[report.size() - 2], "Not sent: " + source + " (the portal refused it)");
    const std::string savedLine = report.back();
    // rfind with position 0 tests whether the line starts with this prefix. What follows the
    // prefix is the path of the saved file.
    ASSERT_EQ(savedLine.rfind("Saved: " + source + " as ", 0), 0u) << savedLine;
    const std::filesystem::path target = savedLine.substr(("Saved: " + source + " as ").size());
    EXPECT_NE(std::find(saved.begin(), saved.end(), target), saved.end()) << target;
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(refusedFiles.size(), 1u);
    // Equal bytes show that the saved file is the one the portal was offered, with the name and ID
    // of that pass.
    EXPECT_EQ(bytes, refusedFiles[0]);
}

// A pass that stops on a fatal error has no retry to offer: the files the portal refused in it
// are named as neither sent nor saved.
TEST(PortalUpload, AFatalStopNamesTheFilesThePortalRefusedBeforeIt) {
    RunHarness harness;
    const TempFolder out;
    uploadAndSaveTwoPatients(harness, out.path());
    int calls = 0;
    const UploadSender refuseThenDrop = [&](const UploadRequest&, std::span<const std::uint8_t>) {
        // The first upload is refused and the second loses the connection, which is fatal and ends
        // the pass with a refused file still pending.
        return ++calls == 1 ? UploadOutcome::refused : UploadOutcome::dropped;
    };
    AnonymizationRun run(harness.tree, harness.observer, refuseThenDrop, "http://127.0.0.1:1");
    EXPECT_FALSE(harness.pass(run, false));
    const std::string& report = harness.observer->report;
    const auto notSent = report.find("\nNot sent: ");
    ASSERT_NE(notSent, std::string::npos) << report;
    // The offset 11 covers "Not sent: " plus the line end before it. The length runs up to the "
    // (" that opens the reason.
    const std::string source = report.substr(notSent + 11, report.find(" (", notSent) - notSent - 11);
    // Searching for both lines as one text requires them to follow each other directly and to name
    // the same file.
    EXPECT_NE(report.find("\nNot sent: " + source + " (the portal refused it)\nNot saved: " + source +
                          " (the run stopped)\n"),
              std::string::npos)
        << report;
    // Neither file may be on disk: one was refused, and the other was not accepted before the
    // stop.
    EXPECT_TRUE(filesUnder(out.path()).empty());
}

}  // namespace
