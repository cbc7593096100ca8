#include "anonymizer/AnonymizationRun.h"

#include "anonymizer/IdentityLimits.h"
#include "anonymizer/OutputFolder.h"
#include "anonymizer/OutputLocation.h"
#include "anonymizer/ReportLine.h"
#include "anonymizer/SaveTargets.h"
#include "anonymizer/Utf8.h"
#include "anonymizer/WholeFileWriter.h"
#include "anonymizer/communications.h"
#include "dicom/DICOMDict.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/SourceFile.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/Study.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>

struct AnonymizationRun::PassSetup {
    NamingBase base;
    UploadRequest request;
    // Reason 1: the whole prefix. Reasons 2 and 3: everything before the
    // patient's ID, which each patient completes.
    std::string prefix;
    bool prefixPerPatient = false;
};

namespace {

// Reads the whole file into bytes; on failure, says why in a few words.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    SourceFile file(path, nullptr);
    if (!file.isOpen()) {
        return file.failure();
    }
    try {
        bytes.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        // Too large to hold: this file fails, the run ends cleanly.
        return std::string("it is too large to hold in memory");
    }
    if (!file.readExactly(bytes)) {
        return file.failure();
    }
    return std::nullopt;
}

// A path as the report and the alerts quote it: the file system's bytes are UTF-8 as a rule, but
// a file named on another system may hold ISO-8859-1 bytes, which would make the line invalid.
std::string pathText(const std::filesystem::path& path) {
    return utf8OrLatin1(path.string());
}

// What stands where the run would save (a file, a folder, a link) and was left as it was. No
// comma: the line is one field of the report.
std::string takenLine(const std::filesystem::path& taken, const std::filesystem::path& source) {
    return "the destination already holds " + pathText(taken) +
           " (not written by this run): it was left as it was and nothing of " + pathText(source) + " was saved";
}

// What became of an upload that brought no reply, as the start of the report's line; nothing
// for a reply.
const char* uploadFailure(UploadOutcome outcome) {
    switch (outcome) {
        case UploadOutcome::accepted:
        case UploadOutcome::refused:
            return nullptr;
        case UploadOutcome::timedOut:
            return "the portal gave no answer in time while sending ";
        case UploadOutcome::dropped:
            return "the connection to the portal dropped while sending ";
        case UploadOutcome::failed:
            break;
    }
    return "the portal could not be reached while sending ";
}

bool inDictionary(std::uint16_t group, std::uint16_t element) {
    return DICOMDict::sharedDictionary().indexOfTag(group, element) >= 0;
}

}  // namespace

AnonymizationRun::AnonymizationRun(PatientTree& tree, std::shared_ptr<RunObserver> observer, UploadSender sender,
                                   std::string portalBase)
    : tree_(tree),
      observer_(std::move(observer)),
      sender_(std::move(sender)),
      portalBase_(std::move(portalBase)),
      jpegDecoder_(PixelDecoding::decodeLossless),
      random_(PatientNaming::systemRandom()) {}

std::unique_ptr<AnonymizationRun> AnonymizationRun::withPortalClient(PatientTree& tree,
                                                                     std::shared_ptr<communications> client,
                                                                     std::shared_ptr<RunObserver> observer) {
    std::string base = client->portalBase();
    UploadSender sender = [client = std::move(client)](const UploadRequest& request,
                                                       std::span<const std::uint8_t> body) {
        return client->upload(request, body);
    };
    return std::make_unique<AnonymizationRun>(tree, std::move(observer), std::move(sender), std::move(base));
}

void AnonymizationRun::report(const std::string& text) {
    mainQueue().sync([this, &text] {
        if (observer_) {
            observer_->appendToReport(text);
        }
    });
}

void AnonymizationRun::reportFailure(const std::string& line) {
    failureLine_ = line;
    report(ReportLine::line({line}));
}

void AnonymizationRun::showProgress(std::int64_t progress) {
    const std::int64_t total = filesToUpload_.load();
    const double value = total > 0 ? static_cast<double>(progress) * 100.0 / static_cast<double>(total) : 100.0;
    mainQueue().sync([this, value] {
        if (observer_) {
            observer_->updateUploadProgress(value);
        }
    });
}

void AnonymizationRun::setIdentity(const std::string& name, const std::string& id) {
    identity.anonName = PatientNaming::padToEven(name);
    identity.anonNameLen = static_cast<std::uint32_t>(identity.anonName.size());
    identity.anonID = PatientNaming::padToEven(id);
    identity.anonIDLen = static_cast<std::uint32_t>(identity.anonID.size());
    identity.keptNameSet.reset();
    identity.keptIDSet.reset();
}

std::optional<AnonymizationRun::PassSetup> AnonymizationRun::setUpPass(const NewIdentityTexts& texts) {
    PassSetup setup;
    const RunSettings& s = settings_;
    if (!s.send) {
        if (s.save) {
            setup.base = *SaveTargets::namingBase(s, texts);
        }
        return setup;
    }
    const std::optional<std::string>& password = s.sendReason == 2 ? s.wizCaseNumber : s.wizPassword;
    if (s.sendReason < 1 || s.sendReason > 3 || !s.wizUsername || !password) {
        lastError_ = "the upload lacks its reason, user name or password";
        return std::nullopt;
    }
    setup.request.contentType = UploadForm::contentType();
    const std::string head =
        UploadForm::textPart("i_username", *s.wizUsername, true) + UploadForm::textPart("i_password", *password);
    if (s.sendReason == 1) {
        const auto studyIndex = s.researchStudy;
        const auto patientIndex = s.wizSelectedPatient.value_or(0) - 1;
        if (studyIndex < 0 || static_cast<std::size_t>(studyIndex) >= s.researchStudies.size() || patientIndex < 0 ||
            static_cast<std::size_t>(patientIndex) >= s.researchPatients.size()) {
            lastError_ = "no research study or research patient is chosen";
            return std::nullopt;
        }
        const ResearchStudy& study = s.researchStudies[static_cast<std::size_t>(studyIndex)];
        const ResearchPatient& patient = s.researchPatients[static_cast<std::size_t>(patientIndex)];
        const bool hasVisits = study.visits && !study.visits->empty();
        if (hasVisits && !s.wizVisitInd) {
            lastError_ = "no visit is chosen";
            return std::nullopt;
        }
        if (study.startSequenceChoice && !s.wizSequenceNumber) {
            lastError_ = "no repeat number is given";
            return std::nullopt;
        }
        const ResearchNaming naming = PatientNaming::researchNaming(study, patient, s.wizVisitInd, s.wizSequenceNumber);
        const NewIdentity research = PatientNaming::researchIdentity(naming);
        patientID = patient.db_id;
        setup.base = {NamingMode::researchStudy, research.name, research.id, std::nullopt};
        setup.request.url = portalBase_ + "/" + study.uploadUrl;
        setup.prefix = head + UploadForm::textPart("i_patient_id", patientID) +
                       UploadForm::textPart("i_visit_ind", naming.visitText) + UploadForm::fileHeader();
        return setup;
    }
    setup.base = *SaveTargets::namingBase(s, texts);
    if (setup.base.mode == NamingMode::secondOpinion && !setup.base.startNumber) {
        lastError_ = "the repeat number \"" + texts.RepeatField + "\" is not a whole number";
        return std::nullopt;
    }
    setup.request.url = portalBase_ + "/qrvl/uploads_html.auto_upload";
    setup.prefix = head + UploadForm::textPart("i_patient_id", "");
    setup.prefixPerPatient = true;
    return setup;
}

// A new name or ID is written as its UTF-8 bytes under the file's own Specific Character Set,
// which is absent or a single-byte set: only ASCII reads back as what was given, and a backslash
// would split it into two values.
bool AnonymizationRun::identityWritable(const NamingBase& base) {
    const std::pair<const char*, const std::string*> texts[] = {{"name", &base.baseName}, {"ID", &base.baseID}};
    for (const auto& [field, text] : texts) {
        if (const auto character = PatientNaming::firstUnwritable(*text)) {
            // No comma or quote: the line is one field of the report.
            lastError_ = std::string("the new patient ") + field + " holds a character the images cannot carry (" +
                         visibleCharacter(*character) +
                         "): only printable ASCII other than the backslash can be written";
            return false;
        }
    }
    return true;
}

bool AnonymizationRun::identityFits(const NamingBase& base) {
    if (const auto over = IdentityLimits::firstOverLimit(tree_, settings_, base)) {
        lastError_ = IdentityLimits::runRefusal(*over);
        return false;
    }
    return true;
}

void AnonymizationRun::nameStudies(PatientInfo& patient) {
    const auto labels =
        PatientNaming::assignTimepoints(settings_.timepointStudies(patient), settings_.timepointMode(), random_);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i]) {
            patient.StudyList[i]->timepoint = *labels[i];
        }
    }
}

bool AnonymizationRun::anonymizeSelection(const RunSettings& settings, const NewIdentityTexts& texts,
                                          bool retryFailed) {
    settings_ = settings;
    rewriter_.emplace(settings_.rewrite, inDictionary, jpegDecoder_);
    lastError_.clear();
    failureLine_.clear();
    const std::optional<PassSetup> setup = setUpPass(texts);
    // The first pass names the files the scan found but could not read before any series, so
    // that the report accounts for every file of the source.
    std::string opening(ReportLine::header);
    if (!retryFailed) {
        opening += notReadLines();
    }
    mainQueue().async([observer = observer_, opening = std::move(opening)] {
        if (observer) {
            observer->appendToReport(opening);
        }
    });
    if (!setup || !identityWritable(setup->base) || !identityFits(setup->base)) {
        reportFailure("The run could not start: " + lastError_);
        return false;
    }

    std::vector<std::shared_ptr<PatientInfo>> patients;
    std::size_t numbered = 0;
    std::int64_t filesToUpload = 0;
    std::int64_t patientsWithFiles = 0;
    {
        const std::lock_guard lock(tree_.mutex);
        patients = tree_.records;
        for (const auto& patient : patients) {
            if (patient->selectionState() != SelectState::noneSelected) {
                ++numbered;
            }
            bool hasFile = false;
            for (const auto& study : patient->StudyList) {
                for (const auto& series : study->SeriesList) {
                    const auto& files = retryFailed ? series->FailedFileList : series->FileList;
                    for (const auto& file : files) {
                        if (file->selectedForAnonymize) {
                            ++filesToUpload;
                            hasFile = hasFile || !retryFailed;
                        }
                    }
                }
            }
            patientsWithFiles += hasFile ? 1 : 0;
        }
    }
    if (!drawn_ || numberList_.size() != numbered) {
        numberList_ = PatientNaming::numberList(numbered, settings_.randomizePatients, random_);
    }
    filesToUpload_ = filesToUpload;
    if (!retryFailed || !drawn_) {
        digits_ = PatientNaming::digitCount(patientsWithFiles, setup->base.startNumber);
    }
    const bool timepointsDrawn = drawn_ && retryFailed;
    drawn_ = true;

    std::int64_t seriesCounter = 0;
    std::int64_t progress = 0;
    std::size_t k = 0;
    reached_.clear();
    for (const auto& patient : patients) {
        std::vector<std::shared_ptr<Study>> studies;
        {
            const std::lock_guard lock(tree_.mutex);
            if (patient->selectionState() == SelectState::noneSelected) {
                continue;
            }
            studies = patient->StudyList;
        }
        const auto newIdentity = PatientNaming::newIdentity(setup->base, numberList_[k++], digits_);
        const NewIdentity named = newIdentity.value_or(NewIdentity{});
        const std::string prefix =
            setup->prefixPerPatient ? setup->prefix + named.id + UploadForm::fileHeader() : setup->prefix;
        // An empty new name or ID is filled from the first file written: source text.
        setIdentity(named.name, named.id);
        {
            const std::lock_guard lock(tree_.mutex);
            patient->newName = identity.anonName;
            patient->newID = identity.anonID;
            if (settings_.setTimepoints && !timepointsDrawn) {
                nameStudies(*patient);
            }
        }
        for (const auto& study : studies) {
            std::vector<std::shared_ptr<Series>> seriesList;
            std::string patientName, patientIDText, studyDate;
            SpecificCharacterSet patientSet;
            {
                const std::lock_guard lock(tree_.mutex);
                seriesList = study->SeriesList;
                patientName = patient->Name;
                patientIDText = patient->ID;
                studyDate = study->date;
                patientSet = patient->characterSet;
                if (!settings_.exports(*study)) {
                    for (const auto& series : seriesList) {
                        progress += static_cast<std::int64_t>(series->FileList.size());
                    }
                    continue;
                }
                if (settings_.setTimepoints) {
                    identity.anonName = PatientNaming::studyName(patient->newName, study->timepoint);
                    identity.anonNameLen = static_cast<std::uint32_t>(identity.anonName.size());
                    identity.keptNameSet.reset();
                }
            }
            for (const auto& series : seriesList) {
                std::string modality;
                {
                    const std::lock_guard lock(tree_.mutex);
                    modality = series->modality;
                    if (!settings_.passes(modality)) {
                        progress += static_cast<std::int64_t>(series->FileList.size());
                        continue;
                    }
                    if (series->selectionState() == SelectState::noneSelected) {
                        continue;
                    }
                }
                const SeriesResult result =
                    anonymizeSeries(*series, setup->request, prefix, seriesCounter, progress, retryFailed);
                progress = result.progress;
                if (result.ok) {
                    ++seriesCounter;
                }
                // One encoding for the whole report, UTF-8: what the files hold is decoded by its
                // file's character set, as everywhere it is shown.
                report(ReportLine::line({patientSet.decode(patientName, vrCodeOf("PN")),
                                         patientSet.decode(patientIDText, vrCodeOf("LO")),
                                         patientSet.decode(studyDate, vrCodeOf("DA")),
                                         patientSet.decode(modality, vrCodeOf("CS")), identity.shownName(),
                                         identity.shownID()}));
                if (!result.ok) {
                    reportFailure("Failed: " + lastError_);
                    reportRefusedAtStop();
                    reportNotReached(patients, retryFailed);
                    return false;
                }
            }
        }
    }
    return true;
}

AnonymizationRun::SeriesResult AnonymizationRun::anonymizeSeries(Series& series, const UploadRequest& request,
                                                                 const std::string& prefix, std::int64_t seriesCounter,
                                                                 std::int64_t progress, bool retryFailed) {
    std::vector<std::shared_ptr<ImgFile>> files;
    std::vector<std::shared_ptr<ImgFile>> fileList;
    {
        const std::lock_guard lock(tree_.mutex);
        fileList = series.FileList;
        if (retryFailed) {
            files = series.FailedFileList;
            series.FailedFileList.clear();
        } else {
            files = fileList;
        }
    }
    for (const auto& file : files) {
        int result = 0;
        bool handOver = false;
        {
            const std::lock_guard lock(tree_.mutex);
            handOver = file->selectedForAnonymize && file->noImage == false;
        }
        reached_.insert(file.get());
        std::int64_t index = 0;
        if (handOver) {
            // The position in the series' own list names the saved file, in a retry too.
            const auto position = std::find(fileList.begin(), fileList.end(), file);
            index = static_cast<std::int64_t>(std::distance(fileList.begin(), position));
            result = anonymizeFile(*file, request, prefix, seriesCounter, index, series);
            if (!retryFailed) {
                reportDuplicates(*file);
            }
        }
        ++progress;
        showProgress(progress);
        if (result == 1) {
            // What its save needs, should the user give up on sending it.
            refused_[file.get()] = RefusedFile{identity, seriesCounter, index};
            const std::lock_guard lock(tree_.mutex);
            series.FailedFileList.push_back(file);
        } else if (result != 0) {
            if (retryFailed) {
                // The files after it were not tried again: they stay on the retry list.
                const std::lock_guard lock(tree_.mutex);
                const auto rest = std::find(files.begin(), files.end(), file) + 1;
                series.FailedFileList.insert(series.FailedFileList.end(), rest, files.end());
            }
            return {false, progress};
        }
    }
    return {true, progress};
}

std::vector<AnonymizationRun::RefusedEntry> AnonymizationRun::refusedFiles(bool reachedOnly) const {
    std::vector<RefusedEntry> refused;
    const std::lock_guard lock(tree_.mutex);
    for (const auto& patient : tree_.records) {
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                for (const auto& file : series->FailedFileList) {
                    if (!reachedOnly || reached_.count(file.get())) {
                        refused.push_back({series, file, file->url});
                    }
                }
            }
        }
    }
    return refused;
}

std::string AnonymizationRun::notSentLine(const std::filesystem::path& url) {
    return ReportLine::line({"Not sent: " + pathText(url) + " (the portal refused it)"});
}

// A pass stopped by a fatal error names the files the portal refused in it: no retry comes.
void AnonymizationRun::reportRefusedAtStop() {
    std::string lines;
    for (const auto& entry : refusedFiles(true)) {
        lines += notSentLine(entry.url);
        if (settings_.save) {
            lines += ReportLine::line({"Not saved: " + pathText(entry.url) + " (the run stopped)"});
        }
    }
    if (!lines.empty()) {
        report(lines);
    }
}

bool AnonymizationRun::giveUpRefusedFiles() {
    bool allSaved = true;
    for (const auto& [series, file, url] : refusedFiles(false)) {
        const std::string source = pathText(url);
        report(notSentLine(url));
        if (!settings_.save) {
            continue;
        }
        if (const auto saved = saveRefused(*series, *file)) {
            report(ReportLine::line({"Saved: " + source + " as " + pathText(*saved)}));
        } else {
            allSaved = false;
            failureLine_ = "Not saved: " + source + " (" + lastError_ + ")";
            report(ReportLine::line({failureLine_}));
        }
    }
    return allSaved;
}

// The save of a refused file never depended on the portal: it is made now as its pass would have
// made it, under the same name, folder and identity.
std::optional<std::filesystem::path> AnonymizationRun::saveRefused(Series& series, ImgFile& file) {
    const auto found = refused_.find(&file);
    if (found == refused_.end()) {
        lastError_ = "it was never rewritten";
        return std::nullopt;
    }
    identity = found->second.identity;
    uploading_ = false;
    savedAs_.clear();
    const int result = anonymizeFile(file, {}, {}, found->second.seriesCounter, found->second.index, series);
    uploading_ = true;
    if (result != 0) {
        return std::nullopt;
    }
    return savedAs_;
}

// A pass stopped by a fatal error names every file it did not reach, and the copies merged into
// them, so that no file the scan counted goes unmentioned.
void AnonymizationRun::reportNotReached(const std::vector<std::shared_ptr<PatientInfo>>& patients, bool retryFailed) {
    std::string lines;
    {
        const std::lock_guard lock(tree_.mutex);
        for (const auto& patient : patients) {
            if (patient->selectionState() == SelectState::noneSelected) {
                continue;
            }
            for (const auto& study : patient->StudyList) {
                if (!settings_.exports(*study)) {
                    continue;
                }
                for (const auto& series : study->SeriesList) {
                    if (!settings_.passes(series->modality) || series->selectionState() == SelectState::noneSelected) {
                        continue;
                    }
                    for (const auto& file : retryFailed ? series->FailedFileList : series->FileList) {
                        if (reached_.count(file.get()) || !file->selectedForAnonymize || file->noImage != false) {
                            continue;
                        }
                        lines += ReportLine::line({"Not written: " + pathText(file->url) + " (the run stopped)"});
                        for (const auto& duplicate : file->duplicates) {
                            lines += ReportLine::line({"Not written: " + pathText(duplicate) + " (the run stopped)"});
                        }
                    }
                }
            }
        }
    }
    if (!lines.empty()) {
        report(lines);
    }
}

std::string AnonymizationRun::notReadLines() const {
    std::string lines;
    for (const UnreadFile& file : tree_.notReadSnapshot()) {
        lines += ReportLine::line({"Not read: " + pathText(file.url) + " (" + file.reason + ")"});
    }
    return lines;
}

// The scan counted every copy of an image that it found; the copies merged into one record are
// not written again, and the report says so.
void AnonymizationRun::reportDuplicates(const ImgFile& file) {
    std::vector<std::filesystem::path> duplicates;
    std::filesystem::path url;
    {
        const std::lock_guard lock(tree_.mutex);
        duplicates = file.duplicates;
        url = file.url;
    }
    for (const auto& duplicate : duplicates) {
        report(ReportLine::line({"Not written: " + pathText(duplicate) + " holds the same image as " + pathText(url)}));
    }
}

int AnonymizationRun::anonymizeFile(ImgFile& file, const UploadRequest& request, const std::string& prefix,
                                    std::int64_t seriesCounter, std::int64_t index, Series& series) {
    // The rewrite works on copies taken under the lock: decoding and assembling a large image
    // take seconds, which the patient table must not wait for. Of the series it reads only the
    // erasers.
    ImgFile working;
    Series erasing;
    {
        const std::lock_guard lock(tree_.mutex);
        working = file;
        erasing.erasers = series.erasers;
    }
    const std::filesystem::path& url = working.url;
    if (const auto failure = readWholeFile(url, sourceBuffer_)) {
        lastError_ = "the file " + pathText(url) + " could not be read (" + *failure + ")";
        return 2;
    }
    // The records give positions in the file as the scan read it: a file cut or replaced since
    // would be written cut or corrupt.
    if (working.scanned &&
        *working.scanned != SourceFingerprint::of(sourceBuffer_, working.findTag(tagNumber(0x7FE0, 0x0010)))) {
        lastError_ = "the file " + pathText(url) + " was not written: it changed after it was scanned";
        return 2;
    }
    if (!rewriter_) {
        rewriter_.emplace(settings_.rewrite, inDictionary, jpegDecoder_);
    }
    RewriteOutcome rewritten;
    try {
        rewritten = rewriter_->rewrite(sourceBuffer_, working, erasing, identity, std::move(outputBuffer_));
    } catch (const std::exception& e) {
        // Out of memory for a huge image, for one: the file fails, the run ends cleanly.
        rewritten = RewriteOutcome{{}, e.what()};
    }
    keepRewriteMarks(working, file);
    const int result = deliver(rewritten, url, request, prefix, seriesCounter, index);
    if (result == 0) {
        ++delivered_;
    }
    outputBuffer_ = std::move(rewritten.bytes);
    return result;
}

// The file's records keep the rewrite's new values and removal marks, as when it wrote them
// in place.
void AnonymizationRun::keepRewriteMarks(const ImgFile& working, ImgFile& file) {
    const std::lock_guard lock(tree_.mutex);
    // A tree emptied meanwhile has no records left to mark.
    if (file.tagList.size() != working.tagList.size()) {
        return;
    }
    for (std::size_t i = 0; i < file.tagList.size(); ++i) {
        const TagInfo& marked = working.tagList[i];
        TagInfo& record = file.tagList[i];
        record.newStringValue = marked.newStringValue;
        record.newValueLength = marked.newValueLength;
        record.removeDuringAnonymize = marked.removeDuringAnonymize;
    }
}

int AnonymizationRun::deliver(const RewriteOutcome& rewritten, const std::filesystem::path& url,
                              const UploadRequest& request, const std::string& prefix, std::int64_t seriesCounter,
                              std::int64_t index) {
    if (!rewritten.ok()) {
        lastError_ = "the file " + pathText(url) + " was not written: " + rewritten.error;
        return 2;
    }
    if (settings_.send && uploading_) {
        if (UploadForm::holdsBoundary(rewritten.bytes)) {
            lastError_ = "the file " + pathText(url) + " was not sent" + (settings_.save ? " or saved" : "") +
                         ": its bytes hold the upload form's boundary " + boundary;
            return 2;
        }
        const std::vector<std::uint8_t> body = UploadForm::body(prefix, rewritten.bytes);
        const UploadOutcome outcome = sender_ ? sender_(request, body) : UploadOutcome::failed;
        if (outcome == UploadOutcome::refused) {
            return 1;
        }
        if (const char* why = uploadFailure(outcome)) {
            lastError_ = why + pathText(url);
            return 2;
        }
    }
    if (!settings_.save) {
        return 0;
    }
    if (!settings_.destURL) {
        lastError_ = "no destination folder is chosen";
        return 2;
    }
    // Folders are entered one name at a time beneath the destination, never through a link.
    const auto opening = OutputFolder::open(
        *settings_.destURL, OutputLocation::below(OutputLocation::preservedSource(settings_), url, identity.shownName()));
    if (opening.inTheWay) {
        lastError_ = takenLine(opening.failedAt, url);
        return 2;
    }
    if (!opening.folder) {
        // The system's reason is in the user's locale, which need not be UTF-8.
        lastError_ = "the folder " + pathText(opening.failedAt) + " could not be created (" +
                     utf8OrLatin1(opening.failure) + "); nothing of " + pathText(url) + " was saved";
        return 2;
    }
    const std::string name = OutputLocation::fileName(seriesCounter, index);
    const std::filesystem::path target = opening.folder->path() / name;
    const auto own = savedByThisRun_.find(target);
    const auto saved = WholeFileWriter(writeChunk_).publish(
        *opening.folder, name, rewritten.bytes, own == savedByThisRun_.end() ? std::nullopt : std::optional(own->second));
    if (saved.nameTaken) {
        lastError_ = takenLine(target, url);
        return 2;
    }
    if (saved.failure) {
        // The system's reason is in the user's locale, which need not be UTF-8.
        lastError_ = "the file " + pathText(target) + " could not be created (" + utf8OrLatin1(*saved.failure) +
                     "); nothing of " + pathText(url) + " was saved";
        return 2;
    }
    savedAs_ = target;
    savedByThisRun_[target] = saved.published;
    return 0;
}
