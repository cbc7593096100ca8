#pragma once

#include "dicom/IndexAdded.h"
#include "dicom/SelectState.h"
#include "dicom/SelectionBox.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/Study.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One patient, told apart from the others by the exact pair of ID and name.
class PatientInfo {
public:
    PatientInfo() = default;
    // With a non-empty studyUID the patient starts with one study of that UID.
    PatientInfo(std::string Name, std::string ID, std::string DOB, const std::string& studyUID);

    // Position of the last study with this UID, or a new study appended.
    std::int64_t studyIndex(const std::string& UID);
    // A series counts as selected when any of its files is (or it has none).
    SelectState selectionState() const;
    // Whether any of its files is selected to be anonymized.
    bool hasSelectedFile() const;

    std::string Name;
    std::string ID;
    std::string DOB;
    // The set of the file that made the patient, in which its name and ID are shown; the bytes
    // above are what patients are told apart by.
    SpecificCharacterSet characterSet;
    std::string newName;
    std::string newID;
    std::vector<std::shared_ptr<Study>> StudyList;
    // Owned by the patient list; the record only refers to it.
    SelectionBox* wizSelectBox = nullptr;
};

// The first patient with exactly this ID and name, or a new one appended (without a study).
IndexAdded findOrAddPatient(std::vector<std::shared_ptr<PatientInfo>>& patients, const std::string& ID,
                            const std::string& name);
