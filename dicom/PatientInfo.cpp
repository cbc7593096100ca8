/*
 * Looks up or creates patients and their studies, and sums up which of a patient's files are
 * selected. Look-ups are linear and answer with positions, which stay good only while the lists
 * are unchanged. Nothing here locks; fileInto holds the tree's mutex around its calls.
 */
#include "dicom/PatientInfo.h"

#include <algorithm>
#include <utility>

PatientInfo::PatientInfo(std::string Name, std::string ID, std::string DOB, const std::string& studyUID)
    : Name(std::move(Name)), ID(std::move(ID)), DOB(std::move(DOB)) {
    if (!studyUID.empty()) {
        StudyList.push_back(std::make_shared<Study>(studyUID));
    }
}

std::int64_t PatientInfo::studyIndex(const std::string& UID) {
    // The signed counter lets the loop end at -1; with no studies it starts there and falls
    // through to the append.
    for (auto position = static_cast<std::int64_t>(StudyList.size()) - 1; position >= 0; --position) {
        if (StudyList[static_cast<std::size_t>(position)]->UID == UID) {
            return position;
        }
    }
    StudyList.push_back(std::make_shared<Study>(UID));
    return static_cast<std::int64_t>(StudyList.size()) - 1;
}

SelectState PatientInfo::selectionState() const {
    std::size_t seriesCount = 0;
    std::size_t selectedCount = 0;
    for (const auto& study : StudyList) {
        for (const auto& series : study->SeriesList) {
            ++seriesCount;
            const auto& files = series->FileList;
            const bool selected = files.empty() || std::any_of(files.begin(), files.end(), [](const auto& file) {
                                      return file->selectedForAnonymize;
                                  });
            selectedCount += selected ? 1 : 0;
        }
    }
    // Tested before the zero case, so a patient without series (0 of 0) is allSelected. With three
    // series, one empty, one with a selected file and one with none selected, the count is 2 of 3:
    // someSelected.
    if (selectedCount == seriesCount) {
        return SelectState::allSelected;
    }
    return selectedCount == 0 ? SelectState::noneSelected : SelectState::someSelected;
}

IndexAdded findOrAddPatient(std::vector<std::shared_ptr<PatientInfo>>& patients, const std::string& ID,
                            const std::string& name) {
    const auto found = std::find_if(patients.begin(), patients.end(),
                                    [&](const auto& patient) { return patient->ID == ID && patient->Name == name; });
    if (found != patients.end()) {
        return {found - patients.begin(), false};
    }
    // The constructor takes the name before the ID, the reverse of this function. The birth date
    // stays empty for the caller to fill in when added is true.
    patients.push_back(std::make_shared<PatientInfo>(name, ID, "", ""));
    return {static_cast<std::int64_t>(patients.size()) - 1, true};
}

// Unlike selectionState, a series without files adds nothing here: a patient with only empty
// series is allSelected there, yet false here.
bool PatientInfo::hasSelectedFile() const {
    for (const auto& study : StudyList) {
        for (const auto& series : study->SeriesList) {
            for (const auto& file : series->FileList) {
                if (file->selectedForAnonymize) {
                    return true;
                }
            }
        }
    }
    return false;
}
