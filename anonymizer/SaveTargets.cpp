#include "anonymizer/SaveTargets.h"

#include "anonymizer/OutputLocation.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/Study.h"
#include "dicom/TagNumber.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace {

// The files of one study that the run hands to the rewrite, and every name their folder could
// take.
struct StudyFiles {
    std::set<std::string> names;
    // The source's sub-folder path (when folders are preserved) and the saved file's names.
    std::map<std::optional<std::filesystem::path>, std::vector<std::string>> files;
};

bool exported(const Study& study, const RunSettings& settings) {
    if (settings.exportAll) {
        return true;
    }
    for (const auto& series : study.SeriesList) {
        if (settings.passes(series->modality)) {
            return true;
        }
    }
    return false;
}

bool handedOver(const ImgFile& file) {
    return file.selectedForAnonymize && file.noImage == false;
}

std::int64_t patientsWithFiles(const std::vector<std::shared_ptr<PatientInfo>>& patients) {
    std::int64_t count = 0;
    for (const auto& patient : patients) {
        bool hasFile = false;
        for (const auto& study : patient->StudyList) {
            for (const auto& series : study->SeriesList) {
                for (const auto& file : series->FileList) {
                    hasFile = hasFile || file->selectedForAnonymize;
                }
            }
        }
        count += hasFile ? 1 : 0;
    }
    return count;
}

// Every timepoint label the patient's studies could draw: the letters are shuffled among them.
std::vector<std::optional<std::string>> timepointLabels(const PatientInfo& patient, const RunSettings& settings) {
    if (!settings.setTimepoints) {
        return {std::nullopt};
    }
    std::vector<TimepointStudy> studies;
    for (const auto& study : patient.StudyList) {
        studies.push_back({study->date, exported(*study, settings)});
    }
    const TimepointMode mode = settings.timepointRB == "timepointRB1" ? TimepointMode::byDate : TimepointMode::byStudy;
    const auto drawn = PatientNaming::assignTimepoints(studies, mode, [](std::size_t) { return std::size_t{0}; });
    const std::set<std::optional<std::string>> labels(drawn.begin(), drawn.end());
    std::vector<std::optional<std::string>> result;
    for (const auto& label : labels) {
        if (label) {
            result.push_back(label);
        }
    }
    return result;
}

// The name a file takes when the run has no new name for it: the one of the patient's first
// file handed over, which the run keeps for the patient's later files.
std::string sourceName(const ImgFile& file) {
    const TagInfo* name = file.findTag(tagNumber(0x0010, 0x0010));
    return name && name->stringValue ? *name->stringValue : std::string();
}

std::vector<StudyFiles> plannedFiles(const PatientTree& tree, const RunSettings& settings, const NamingBase& base) {
    const std::lock_guard lock(tree.mutex);
    std::vector<std::int64_t> everyEntry;
    for (const auto& patient : tree.records) {
        if (patient->selectionState() != SelectState::noneSelected) {
            everyEntry.push_back(static_cast<std::int64_t>(everyEntry.size()));
        }
    }
    const int digits = PatientNaming::digitCount(patientsWithFiles(tree.records), base.startNumber);
    std::vector<StudyFiles> planned;
    std::int64_t seriesCounter = 0;
    std::int64_t k = 0;
    for (const auto& patient : tree.records) {
        if (patient->selectionState() == SelectState::noneSelected) {
            continue;
        }
        const std::vector<std::int64_t> entries =
            settings.randomizePatients ? everyEntry : std::vector<std::int64_t>{k};
        ++k;
        const auto labels = timepointLabels(*patient, settings);
        std::optional<std::string> fromSource;
        for (const auto& study : patient->StudyList) {
            if (!exported(*study, settings)) {
                continue;
            }
            StudyFiles files;
            for (const auto& series : study->SeriesList) {
                if (!settings.passes(series->modality) || series->selectionState() == SelectState::noneSelected) {
                    continue;
                }
                for (std::size_t index = 0; index < series->FileList.size(); ++index) {
                    const ImgFile& file = *series->FileList[index];
                    if (!handedOver(file)) {
                        continue;
                    }
                    std::optional<std::filesystem::path> subFolders;
                    if (settings.preserveFolders && settings.fileURL) {
                        subFolders = OutputLocation::subFolderPath(*settings.fileURL, file.url);
                    }
                    files.files[subFolders].push_back(
                        OutputLocation::fileName(seriesCounter, static_cast<std::int64_t>(index)));
                    if (!fromSource) {
                        fromSource = sourceName(file);
                    }
                }
                ++seriesCounter;
            }
            for (const auto entry : entries) {
                for (const auto& label : labels) {
                    const auto named = PatientNaming::writtenIdentity(base, entry, digits, label);
                    const std::string name = named ? named->name : std::string();
                    files.names.insert(name.empty() ? fromSource.value_or("") : name);
                }
            }
            planned.push_back(std::move(files));
        }
    }
    return planned;
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool standsAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

}  // namespace

std::optional<NamingBase> SaveTargets::namingBase(const RunSettings& settings, const NewIdentityTexts& texts) {
    if (!settings.send) {
        const auto start = settings.wizSequenceNumber ? PatientNaming::parseStartNumber(*settings.wizSequenceNumber)
                                                      : std::nullopt;
        return NamingBase{NamingMode::saveOnly, settings.wizPatientName.value_or(""),
                          settings.wizPatientID.value_or(""), start};
    }
    if (settings.sendReason == 2 || settings.sendReason == 3) {
        const NamingMode mode = settings.sendReason == 2 ? NamingMode::secondOpinion : NamingMode::research;
        return NamingBase{mode, texts.newPatientName, texts.newPatientID,
                          PatientNaming::parseStartNumber(texts.RepeatField)};
    }
    const auto studyIndex = static_cast<std::size_t>(settings.researchStudy);
    const auto patientIndex = static_cast<std::size_t>(settings.wizSelectedPatient.value_or(0) - 1);
    if (settings.sendReason != 1 || settings.researchStudy < 0 || studyIndex >= settings.researchStudies.size() ||
        settings.wizSelectedPatient.value_or(0) < 1 || patientIndex >= settings.researchPatients.size()) {
        return std::nullopt;
    }
    const NewIdentity research = PatientNaming::researchIdentity(
        PatientNaming::researchNaming(settings.researchStudies[studyIndex], settings.researchPatients[patientIndex],
                                      settings.wizVisitInd, settings.wizSequenceNumber));
    return NamingBase{NamingMode::researchStudy, research.name, research.id, std::nullopt};
}

std::vector<std::filesystem::path> SaveTargets::taken(const PatientTree& tree, const RunSettings& settings,
                                                      const NewIdentityTexts& texts) {
    const auto base = settings.save && settings.destURL ? namingBase(settings, texts) : std::nullopt;
    if (!base) {
        return {};
    }
    // The plan is made under the tree's lock; the destination is looked at after it is let go.
    std::set<std::filesystem::path> found;
    for (const StudyFiles& study : plannedFiles(tree, settings, *base)) {
        for (const auto& name : study.names) {
            for (const auto& [subFolders, fileNames] : study.files) {
                const auto folder = OutputLocation::folder(*settings.destURL, subFolders, name);
                if (!isFolder(folder)) {
                    continue;
                }
                for (const auto& fileName : fileNames) {
                    if (standsAt(folder / fileName)) {
                        found.insert(folder / fileName);
                    }
                }
            }
        }
    }
    return {found.begin(), found.end()};
}
