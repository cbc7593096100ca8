/*
 * Decides which series and studies a run exports and how its timepoint letters are drawn. The
 * export flags become a list of modality codes, a series is matched against that list, and a study
 * counts as soon as one of its series matches.
 */
#include "anonymizer/RunSettings.h"

#include "dicom/PatientInfo.h"
#include "dicom/Study.h"

#include <algorithm>

std::vector<std::string> RunSettings::modalityFilter() const {
    std::vector<std::string> codes;
    if (exportCT) {
        codes.push_back("CT");
    }
    if (exportMRI) {
        codes.insert(codes.end(), {"MR", "NM"});
    }
    if (exportXRay) {
        codes.insert(codes.end(), {"XR", "CR", "DX", "XA", "FD"});
    }
    return codes;
}

bool RunSettings::passes(const std::string& modality) const {
    if (exportAll) {
        return true;
    }
    const std::vector<std::string> codes = modalityFilter();
    return std::find(codes.begin(), codes.end(), modality) != codes.end();
}

bool RunSettings::exports(const Study& study) const {
    return exportAll || std::any_of(study.SeriesList.begin(), study.SeriesList.end(),
                                    [this](const auto& series) { return passes(series->modality); });
}

std::vector<TimepointStudy> RunSettings::timepointStudies(const PatientInfo& patient) const {
    std::vector<TimepointStudy> studies;
    for (const auto& study : patient.StudyList) {
        // Studies left out of the export stay in the list, flagged false, so the entries keep the
        // order of StudyList.
        studies.push_back({study->date, exports(*study)});
    }
    return studies;
}

TimepointMode RunSettings::timepointMode() const {
    return timepointRB == "timepointRB1" ? TimepointMode::byDate : TimepointMode::byStudy;
}
