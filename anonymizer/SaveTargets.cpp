#include "anonymizer/SaveTargets.h"

#include "anonymizer/FileRewriter.h"
#include "anonymizer/OutputLocation.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/Study.h"
#include "dicom/TagNumber.h"

#include <sys/stat.h>

#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

using Label = std::optional<std::string>;

// One patient's files in one folder beneath the destination (the source's sub-folders, when
// they are preserved).
struct Place {
    std::int64_t entry = 0;
    fs::path parent;
    std::vector<Label> labels;
    // The name the files keep when the run gives none, as the run shows it.
    std::string keptName;
};

struct Plan {
    std::vector<Place> places;
    // Patients numbered by the run, and those of them with a selected file (the digit count).
    std::int64_t numbered = 0;
    std::int64_t withFiles = 0;
    bool drawn = false;
};

bool handedOver(const ImgFile& file) {
    return file.selectedForAnonymize && file.noImage == false;
}

// Every timepoint label the patient's studies could draw: the letters are shuffled among them.
std::vector<Label> timepointLabels(const PatientInfo& patient, const RunSettings& settings) {
    if (!settings.setTimepoints) {
        return {std::nullopt};
    }
    const auto drawn = PatientNaming::assignTimepoints(settings.timepointStudies(patient), settings.timepointMode(),
                                                       [](std::size_t) { return std::size_t{0}; });
    const std::set<Label> labels(drawn.begin(), drawn.end());
    std::vector<Label> result;
    for (const auto& label : labels) {
        if (label) {
            result.push_back(label);
        }
    }
    return result;
}

// The name a patient's files keep when the run has no new name for them: the one of its first
// file handed over, which the run keeps for the later ones, decoded as the run decodes it.
std::string keptName(const ImgFile& file) {
    const TagInfo* name = file.findTag(tagNumber(0x0010, 0x0010));
    RunIdentity kept;
    kept.anonName = name && name->stringValue ? *name->stringValue : std::string();
    kept.keptNameSet = SpecificCharacterSet::of(file);
    return kept.shownName();
}

Plan planOf(const PatientTree& tree, const RunSettings& settings) {
    const std::lock_guard lock(tree.mutex);
    Plan plan;
    plan.drawn = settings.randomizePatients;
    for (const auto& patient : tree.records) {
        plan.withFiles += patient->hasSelectedFile() ? 1 : 0;
        if (patient->selectionState() == SelectState::noneSelected) {
            continue;
        }
        const std::int64_t entry = plan.numbered++;
        const auto labels = timepointLabels(*patient, settings);
        std::optional<std::string> kept;
        std::set<fs::path> parents;
        for (const auto& study : patient->StudyList) {
            if (!settings.exports(*study)) {
                continue;
            }
            for (const auto& series : study->SeriesList) {
                if (!settings.passes(series->modality) || series->selectionState() == SelectState::noneSelected) {
                    continue;
                }
                for (const auto& file : series->FileList) {
                    if (!handedOver(*file)) {
                        continue;
                    }
                    parents.insert(OutputLocation::below(OutputLocation::preservedSource(settings), file->url, ""));
                    if (!kept) {
                        kept = keptName(*file);
                    }
                }
            }
        }
        for (const auto& parent : parents) {
            plan.places.push_back({entry, parent, labels, kept.value_or("")});
        }
    }
    return plan;
}

// A saved file's name, as OutputLocation::fileName gives them.
bool savedFileName(const std::string& name) {
    const auto dash = name.find('-');
    const auto digitsIn = [&name](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (name[i] < '0' || name[i] > '9') {
                return false;
            }
        }
        return to - from >= 4;
    };
    return dash != std::string::npos && name.size() > 4 && name.ends_with(".dcm") && digitsIn(0, dash) &&
           digitsIn(dash + 1, name.size() - 4);
}

// What stands in one folder the run would save into, looked at once.
class Listing {
public:
    Listing(const fs::path& destination, const fs::path& parent) : folder_(destination) {
        std::error_code error;
        if (!fs::is_directory(destination, error)) {
            return;
        }
        for (const auto& piece : parent) {
            folder_ /= piece;
            const auto type = fs::symlink_status(folder_, error).type();
            if (type == fs::file_type::not_found) {
                return;
            }
            if (type != fs::file_type::directory) {
                blockedAt_ = folder_;
                return;
            }
        }
        for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
            entries_.emplace(it->path().filename().string(), it->symlink_status(error).type());
        }
    }

    const std::optional<fs::path>& blockedAt() const { return blockedAt_; }
    const fs::path& folder() const { return folder_; }
    const std::map<std::string, fs::file_type>& entries() const { return entries_; }

    // Something other than an empty folder stands at the name: a patient's files, a file, a link.
    bool holds(const std::string& name) const {
        const auto found = entries_.find(name);
        if (found == entries_.end()) {
            return false;
        }
        if (found->second != fs::file_type::directory) {
            return true;
        }
        std::error_code error;
        return !fs::is_empty(folder_ / name, error) || error;
    }

private:
    fs::path folder_;
    std::optional<fs::path> blockedAt_;
    std::map<std::string, fs::file_type> entries_;
};

struct Look {
    std::set<fs::path> taken;
    // The largest sequence number whose name is taken, and whether something is in the way that
    // no number can move the run away from.
    std::optional<std::int64_t> largestNumber;
    bool numberless = false;

    void add(const fs::path& path, std::optional<std::int64_t> number) {
        taken.insert(path);
        if (number) {
            largestNumber = std::max(largestNumber.value_or(*number), *number);
        } else {
            numberless = true;
        }
    }
};

std::optional<std::int64_t> numberOf(const NamingBase& base, std::int64_t entry) {
    if (!base.startNumber || entry > std::numeric_limits<std::int64_t>::max() - *base.startNumber) {
        return std::nullopt;
    }
    return *base.startNumber + entry;
}

// What stands where the plan's patients would go under these base texts.
Look look(const Plan& plan, const NamingBase& base, const fs::path& destination,
          std::map<fs::path, Listing>& listings) {
    const auto listing = [&](const fs::path& parent) -> const Listing& {
        auto found = listings.find(parent);
        if (found == listings.end()) {
            found = listings.emplace(parent, Listing(destination, parent)).first;
        }
        return found->second;
    };
    const int digits = PatientNaming::digitCount(plan.withFiles, base.startNumber);
    const auto givenName = [&](std::int64_t entry, const Label& label) {
        const auto named = PatientNaming::writtenIdentity(base, entry, digits, label);
        return named ? named->name : std::string();
    };
    Look found;
    std::set<fs::path> looseLooked;
    const auto lookLoose = [&](const Listing& at) {
        if (!looseLooked.insert(at.folder()).second) {
            return;
        }
        for (const auto& [name, type] : at.entries()) {
            if (type != fs::file_type::directory && savedFileName(name)) {
                found.add(at.folder() / name, std::nullopt);
            }
        }
    };
    // With the numbers shuffled each patient may take any of them: the names are worked out once
    // and each folder's entries looked up among them, not each patient against each number.
    const bool drawn = plan.drawn && base.startNumber && plan.numbered > 0;
    std::map<Label, std::unordered_map<std::string, std::int64_t>> drawnNames;
    std::set<std::pair<fs::path, Label>> drawnLooked;
    for (const Place& place : plan.places) {
        const Listing& at = listing(place.parent);
        if (at.blockedAt()) {
            found.add(*at.blockedAt(), std::nullopt);
            continue;
        }
        for (const Label& label : place.labels) {
            const std::string given = givenName(place.entry, label);
            // No name given: the files keep the patient's own, whatever number it drew.
            const std::string own = OutputLocation::folderName(given.empty() ? place.keptName : given);
            if (own.empty()) {
                lookLoose(at);
                continue;
            }
            if (!drawn || given.empty()) {
                if (at.holds(own)) {
                    found.add(at.folder() / own, given.empty() ? std::nullopt : numberOf(base, place.entry));
                }
                continue;
            }
            if (!drawnLooked.insert({place.parent, label}).second) {
                continue;
            }
            auto& names = drawnNames[label];
            if (names.empty()) {
                for (std::int64_t entry = 0; entry < plan.numbered; ++entry) {
                    names.emplace(OutputLocation::folderName(givenName(entry, label)), entry);
                }
            }
            for (const auto& [name, type] : at.entries()) {
                const auto named = names.find(name);
                if (named != names.end() && at.holds(name)) {
                    found.add(at.folder() / name, numberOf(base, named->second));
                }
            }
        }
    }
    return found;
}

// Bounds the search for a free start over a destination full of numbered folders.
constexpr int startsTried = 10000;

std::optional<std::int64_t> freeStart(const Plan& plan, NamingBase base, const fs::path& destination,
                                      std::map<fs::path, Listing>& listings) {
    std::int64_t start = base.startNumber ? *base.startNumber : 0;
    for (int tried = 0; tried < startsTried; ++tried) {
        if (start > std::numeric_limits<std::int64_t>::max() - plan.numbered - 1) {
            return std::nullopt;
        }
        ++start;
        base.startNumber = start;
        const Look found = look(plan, base, destination, listings);
        if (found.taken.empty()) {
            return start;
        }
        if (found.numberless || !found.largestNumber) {
            return std::nullopt;
        }
        // Every start up to the largest number taken would give that number to a patient again.
        start = std::max(start, *found.largestNumber);
    }
    return std::nullopt;
}

}  // namespace

std::optional<NamingBase> SaveTargets::namingBase(const RunSettings& settings, const NewIdentityTexts& texts) {
    if (!settings.send) {
        const auto start = settings.wizSequenceNumber ? PatientNaming::parseStartNumber(*settings.wizSequenceNumber)
                                                      : std::nullopt;
        return NamingBase{NamingMode::saveOnly, PatientNaming::givenBase(settings.wizPatientName.value_or("")),
                          PatientNaming::givenBase(settings.wizPatientID.value_or("")), start};
    }
    if (settings.sendReason == 2 || settings.sendReason == 3) {
        const NamingMode mode = settings.sendReason == 2 ? NamingMode::secondOpinion : NamingMode::research;
        return NamingBase{mode, PatientNaming::givenBase(texts.newPatientName),
                          PatientNaming::givenBase(texts.newPatientID),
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

SaveTargets::Findings SaveTargets::check(const PatientTree& tree, const RunSettings& settings,
                                         const NewIdentityTexts& texts) {
    const auto base = settings.save && settings.destURL ? namingBase(settings, texts) : std::nullopt;
    if (!base) {
        return {};
    }
    // The plan is made under the tree's lock; the destination is looked at after it is let go.
    const Plan plan = planOf(tree, settings);
    std::map<fs::path, Listing> listings;
    const Look found = look(plan, *base, *settings.destURL, listings);
    Findings findings;
    findings.taken.assign(found.taken.begin(), found.taken.end());
    // Only the save-only road's Starting Sequence # is the user's own: on the upload roads it
    // holds what the portal proposed.
    if (!findings.taken.empty() && !settings.send) {
        findings.freeStart = freeStart(plan, *base, *settings.destURL, listings);
    }
    return findings;
}

std::vector<std::filesystem::path> SaveTargets::taken(const PatientTree& tree, const RunSettings& settings,
                                                      const NewIdentityTexts& texts) {
    return check(tree, settings, texts).taken;
}
