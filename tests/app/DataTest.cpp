/*
 * Checks what a Data object promises to the code around it: its starting values, fields that are
 * the very objects inside its parts, the settings it hands to a run, and its behaviour across
 * threads. The tests that change a Data build their own, so they do not depend on order. One
 * destroys a Data while its queue may still hold work, and the last has two threads ask for the
 * shared instance together.
 */
#include "app/Data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Data, ConstructionGivesTheInitialValues) {
    const Data data;
    EXPECT_EQ(data.timepointRB, "timepointRB0");
    EXPECT_TRUE(data.exportAll);
    EXPECT_TRUE(data.removeNonStandard);
    EXPECT_EQ(data.currentMode, "wiz");
    EXPECT_EQ(data.sendReason, 0);
    EXPECT_EQ(data.researchStudy, 0);
    EXPECT_EQ(data.nameCount.load(), 0);
    EXPECT_EQ(data.filesToUpload.load(), 0);
    EXPECT_FALSE(data.scanning.load());
    EXPECT_FALSE(data.scanned.load());
    // Several flags share one check, so a failure says that at least one started true but not
    // which.
    EXPECT_FALSE(data.send || data.save || data.usingCD || data.observingScroll || data.thumbsDisplayed);
    EXPECT_FALSE(data.anonImageDates || data.randomizePatients || data.setTimepoints || data.showReport);
    EXPECT_FALSE(data.exportXRay || data.exportMRI || data.exportCT);
    EXPECT_FALSE(data.preserveFolders || data.removePhysician || data.removePatientDemog || data.removeAllSQTags);
    EXPECT_EQ(data.commResults, "");

    EXPECT_EQ(data.step1ViewController, nullptr);
    EXPECT_EQ(data.step6ViewController, nullptr);
    EXPECT_EQ(data.mainWindow, nullptr);
    EXPECT_EQ(data.comm, nullptr);
    EXPECT_FALSE(data.opticalURL || data.fileURL || data.destURL);
    EXPECT_FALSE(data.selectedPatientIndex || data.selectedRB);
    EXPECT_FALSE(data.wizSelectedPatient || data.wizPatientName || data.wizVisitName || data.wizVisitInd);
    EXPECT_FALSE(data.wizPatientID || data.wizSequenceNumber || data.wizCaseNumber);
    EXPECT_FALSE(data.wizAnonDOB || data.wizKeepBY || data.wizUsername || data.wizPassword);
    EXPECT_TRUE(data.patientInfo.empty());
    EXPECT_TRUE(data.researchStudies.empty() && data.researchPatients.empty() && data.sortedVisits.empty());

    // Fatal checks, because the label lines below go through these pointers.
    ASSERT_NE(data.scanQueue, nullptr);
    ASSERT_NE(data.thumbQueue, nullptr);
    EXPECT_EQ(data.scanQueue->label(), "com.orvane.concurrentqueue");
    EXPECT_EQ(data.thumbQueue->label(), "com.orvane.serialqueue");
    EXPECT_EQ(thumbnailScrollerAllowance, 15.0);
}

TEST(Data, ItsFieldsAreThePartsTheCoreIsHanded) {
    Data data;
    // Addresses are compared because values would not tell: a separate copy would start out equal
    // and drift apart after the first write.
    EXPECT_EQ(&data.patientMutex, &data.patientTree.mutex);
    EXPECT_EQ(&data.patientInfo, &data.patientTree.records);
    EXPECT_EQ(&data.nameCount, &data.patientTree.nameCount);
    EXPECT_EQ(&data.fileURL, &data.scan.fileURL);
    EXPECT_EQ(&data.scanning, &data.scan.scanning);
    EXPECT_EQ(&data.scanned, &data.scan.scanned);
    EXPECT_EQ(&data.filesToUpload, &data.scan.filesToUpload);
    EXPECT_EQ(&data.send, &data.portal.send);
    EXPECT_EQ(&data.sendReason, &data.portal.sendReason);
    EXPECT_EQ(&data.researchStudy, &data.portal.researchStudy);
    EXPECT_EQ(&data.portalMutex, &data.portal.portalMutex);
    EXPECT_EQ(&data.researchStudies, &data.portal.researchStudies);

    data.save = true;
    data.sendReason = 2;
    data.wizAnonDOB = true;
    data.removeAllSQTags = true;
    // exportAll starts true, so it is cleared to let the flags for each modality decide: with
    // exportMRI set and exportCT left false, MR passes and CT does not.
    data.exportAll = false;
    data.exportMRI = true;
    data.fileURL = "/source";
    data.wizCaseNumber = "77";
    data.replaceResearchPatients({ResearchPatient{"42", "Patient 42", {}}});
    const RunSettings settings = data.runSettings();
    EXPECT_TRUE(settings.save);
    EXPECT_EQ(settings.sendReason, 2);
    EXPECT_EQ(settings.rewrite.wizAnonDOB, true);
    EXPECT_TRUE(settings.rewrite.removeAllSQTags);
    EXPECT_TRUE(settings.passes("MR"));
    EXPECT_FALSE(settings.passes("CT"));
    EXPECT_EQ(settings.fileURL, std::filesystem::path("/source"));
    EXPECT_EQ(settings.wizCaseNumber, "77");
    // Stops the test on an empty list, where the index below would be out of range.
    ASSERT_EQ(settings.researchPatients.size(), 1u);
    EXPECT_EQ(settings.researchPatients[0].db_id, "42");
}

TEST(Data, DestructionLetsQueuedTasksFinishWhileFieldsStillExist) {
    // Declared outside the block so that it outlives the tasks counting into it, and atomic
    // because they may run side by side.
    std::atomic<int> seen{0};
    {
        Data data;
        for (int i = 0; i < 20; ++i) {
            // The task reads a string field through a reference, so the fields must not go before
            // the queue has drained.
            data.scanQueue->async([&data, &seen] {
                if (data.currentMode == "wiz") {
                    ++seen;
                }
            });
        }
    }
    // Nothing waits before this check, so the full count shows that the destructor itself let the
    // tasks finish.
    EXPECT_EQ(seen.load(), 20);
}

TEST(Data, SharedDataFromTwoThreadsAtOnceIsOneInstance) {
    std::atomic<bool> go{false};
    Data* seen[2] = {nullptr, nullptr};
    std::thread first([&] {
        // Spins until go is set, so that both threads are running and reach sharedData() as close
        // together as possible.
        while (!go) {
        }
        seen[0] = &sharedData();
    });
    std::thread second([&] {
        while (!go) {
        }
        seen[1] = &sharedData();
    });
    go = true;
    first.join();
    second.join();
    // Two null slots would also compare equal, so the next check alone would not be enough.
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(&sharedData(), seen[0]);
}

}  // namespace
