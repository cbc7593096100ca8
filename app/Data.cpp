/*
 * Builds the process-wide state and copies from it what an anonymization run needs. The user
 * interface changes the fields, and runSettings gathers them into a separate value when a run
 * starts. Some fields are references into the portal session and the scan state, so the copy also
 * picks up what those parts hold.
 */
#include "app/Data.h"

// The header binds the reference fields to members of patientTree, scan and portal, so those three
// must stay declared ahead of them.
Data::Data()
    : scanQueue(std::make_unique<ConcurrentQueue>("com.orvane.concurrentqueue")),
      thumbQueue(std::make_unique<SerialQueue>("com.orvane.serialqueue")) {}

Data::~Data() = default;

// An option added to Data reaches a run only if it is copied here too.
RunSettings Data::runSettings() const {
    RunSettings settings;
    settings.send = send;
    settings.save = save;
    settings.sendReason = sendReason;
    settings.rewrite.anonImageDates = anonImageDates;
    settings.rewrite.removeNonStandard = removeNonStandard;
    settings.rewrite.removePhysician = removePhysician;
    settings.rewrite.removePatientDemog = removePatientDemog;
    settings.rewrite.removeAllSQTags = removeAllSQTags;
    settings.rewrite.wizAnonDOB = wizAnonDOB;
    settings.rewrite.wizKeepBY = wizKeepBY;
    settings.exportAll = exportAll;
    settings.exportCT = exportCT;
    settings.exportMRI = exportMRI;
    settings.exportXRay = exportXRay;
    settings.randomizePatients = randomizePatients;
    settings.setTimepoints = setTimepoints;
    settings.timepointRB = timepointRB;
    settings.preserveFolders = preserveFolders;
    settings.fileURL = fileURL;
    settings.destURL = destURL;
    settings.wizPatientName = wizPatientName;
    settings.wizPatientID = wizPatientID;
    settings.wizSequenceNumber = wizSequenceNumber;
    settings.wizUsername = wizUsername;
    settings.wizPassword = wizPassword;
    settings.wizCaseNumber = wizCaseNumber;
    settings.wizSelectedPatient = wizSelectedPatient;
    settings.wizVisitInd = wizVisitInd;
    settings.researchStudy = researchStudy;
    // The snapshot helpers take these lists, which other threads may replace. researchStudy above
    // is an index into this one.
    settings.researchStudies = researchStudiesSnapshot();
    settings.researchPatients = researchPatientsSnapshot();
    return settings;
}

Data& sharedData() {
    // Deliberately never destroyed: at exit, queue workers may still be
    // running, and destroying the queues would join them. Static
    // initialisation makes the first construction happen exactly once.
    static Data* const instance = std::make_unique<Data>().release();
    return *instance;
}
