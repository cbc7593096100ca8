#pragma once

#include "anonymizer/FileRewriter.h"
#include "anonymizer/PatientNaming.h"
#include "dicom/ResearchPatient.h"
#include "dicom/ResearchStudy.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class PatientInfo;
class Study;

// The answers and options a pass works with, handed to it by its caller when it
// starts: the wizard changes none of them while a run goes on.
struct RunSettings {
    bool send = false;
    bool save = false;
    std::int64_t sendReason = 0;
    RewriteOptions rewrite;
    bool exportAll = true;
    bool exportCT = false;
    bool exportMRI = false;
    bool exportXRay = false;
    bool randomizePatients = false;
    bool setTimepoints = false;
    std::string timepointRB = "timepointRB0";
    bool preserveFolders = false;
    std::optional<std::filesystem::path> fileURL;
    std::optional<std::filesystem::path> destURL;
    std::optional<std::string> wizPatientName;
    std::optional<std::string> wizPatientID;
    std::optional<std::string> wizSequenceNumber;
    std::optional<std::string> wizUsername;
    std::optional<std::string> wizPassword;
    std::optional<std::string> wizCaseNumber;
    std::optional<std::int64_t> wizSelectedPatient;
    std::optional<std::int64_t> wizVisitInd;
    std::int64_t researchStudy = 0;
    std::vector<ResearchStudy> researchStudies;
    std::vector<ResearchPatient> researchPatients;

    // The modality codes a series must have to be exported; unused with exportAll.
    std::vector<std::string> modalityFilter() const;
    bool passes(const std::string& modality) const;
    // Whether any series of the study passes (every study does with exportAll).
    bool exports(const Study& study) const;
    // The patient's studies as the timepoint letters are drawn over them, and the way they are.
    std::vector<TimepointStudy> timepointStudies(const PatientInfo& patient) const;
    TimepointMode timepointMode() const;
};
