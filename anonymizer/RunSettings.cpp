#include "anonymizer/RunSettings.h"

#include "dicom/Data.h"

#include <algorithm>

RunSettings RunSettings::fromData(const Data& data) {
    RunSettings settings;
    settings.send = data.send;
    settings.save = data.save;
    settings.sendReason = data.sendReason;
    settings.rewrite.anonImageDates = data.anonImageDates;
    settings.rewrite.removeNonStandard = data.removeNonStandard;
    settings.rewrite.removePhysician = data.removePhysician;
    settings.rewrite.removePatientDemog = data.removePatientDemog;
    settings.rewrite.removeAllSQTags = data.removeAllSQTags;
    settings.rewrite.wizAnonDOB = data.wizAnonDOB;
    settings.rewrite.wizKeepBY = data.wizKeepBY;
    settings.exportAll = data.exportAll;
    settings.exportCT = data.exportCT;
    settings.exportMRI = data.exportMRI;
    settings.exportXRay = data.exportXRay;
    settings.randomizePatients = data.randomizePatients;
    settings.setTimepoints = data.setTimepoints;
    settings.timepointRB = data.timepointRB;
    settings.preserveFolders = data.preserveFolders;
    settings.fileURL = data.fileURL;
    settings.destURL = data.destURL;
    settings.wizPatientName = data.wizPatientName;
    settings.wizPatientID = data.wizPatientID;
    settings.wizSequenceNumber = data.wizSequenceNumber;
    settings.wizUsername = data.wizUsername;
    settings.wizPassword = data.wizPassword;
    settings.wizCaseNumber = data.wizCaseNumber;
    settings.wizSelectedPatient = data.wizSelectedPatient;
    settings.wizVisitInd = data.wizVisitInd;
    settings.researchStudy = data.researchStudy;
    settings.researchStudies = data.researchStudiesSnapshot();
    settings.researchPatients = data.researchPatientsSnapshot();
    return settings;
}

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
