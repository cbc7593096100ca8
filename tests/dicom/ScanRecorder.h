#pragma once

#include "dicom/FolderScan.h"
#include "dicom/PatientInfo.h"
#include "dicom/PatientTree.h"
#include "dicom/ScanObserver.h"
#include "dicom/ScanSession.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"
#include "support/TestMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The patient list's check box, which the core only points to.
class PatientSelectCheckbox : public SelectionBox {
public:
    void showSelection(SelectState) override {}
};

// Writes every scan notice and alert as one line, in the order the main thread ran
// them, and notes on which thread each ran.
class ScanRecorder : public ScanObserver, public AlertPresenter {
public:
    ScanRecorder(std::shared_ptr<TestMainQueue> main, PatientTree& tree) : main(std::move(main)), tree(tree) {}

    // Gives each new patient a check box, as the patient list does.
    void notifyNewPatient(std::int64_t patientIndex) override {
        record("patient " + std::to_string(patientIndex));
        const std::lock_guard lock(tree.mutex);
        tree.records.at(static_cast<std::size_t>(patientIndex))->wizSelectBox = &boxes.emplace_back();
    }
    void createSeriesThumbnail(std::int64_t patientIndex, std::int64_t studyIndex, std::int64_t seriesIndex) override {
        record("series " + std::to_string(patientIndex) + " " + std::to_string(studyIndex) + " " +
               std::to_string(seriesIndex));
    }
    void scanStarted(const ScanDisplay& display) override { record("start " + describe(display)); }
    void removePatientRows(std::int64_t rowCount) override { record("remove rows " + std::to_string(rowCount)); }
    void scanProgress(const std::string& fileCount) override { record("progress " + fileCount); }
    void scanCompleted(const ScanDisplay& display) override { record("complete " + describe(display)); }
    void scanClosing(const std::vector<PatientBoxState>& boxes, bool selectFirstRow) override {
        std::string line = "closing boxes";
        for (const PatientBoxState& box : boxes) {
            line += box.state == SelectState::allSelected    ? " on"
                    : box.state == SelectState::someSelected ? " mixed"
                                                             : " off";
        }
        record(line + (selectFirstRow ? " select row 0" : ""));
        finished = true;
    }
    void scanCancelled() override {
        record("cancelled");
        finished = true;
    }
    ScanAnswers answers() const override { return wizard; }
    std::size_t present(const Alert& alert) override {
        std::string line =
            std::string("alert ") + (alert.style == AlertStyle::critical ? "critical " : "other ") + alert.message;
        for (const std::string& button : alertButtons(alert)) {
            line += " [" + button + "]";
        }
        record(line);
        return 0;
    }

    // Lines without the progress notices, which arrive once per file read.
    std::vector<std::string> milestones() const {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            if (!line.starts_with("progress ")) {
                kept.push_back(line);
            }
        }
        return kept;
    }
    std::vector<std::string> progress() const {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            if (line.starts_with("progress ")) {
                kept.push_back(line.substr(9));
            }
        }
        return kept;
    }

    std::vector<std::string> lines;
    std::deque<PatientSelectCheckbox> boxes;
    // What the wizard answered, as the notices see it.
    ScanAnswers wizard;
    bool finished = false;
    bool offMainThread = false;

private:
    static std::string describe(const ScanDisplay& display) {
        return display.scanningMessage + " | " + display.anonymizeButtonTitle + " | " +
               (display.anonymizeButtonEnabled ? "enabled" : "disabled");
    }
    void record(const std::string& line) {
        offMainThread = offMainThread || !main->isMainThread();
        lines.push_back(line);
    }

    std::shared_ptr<TestMainQueue> main;
    PatientTree& tree;
};

// A test main queue and alert presenter installed, and a tree and scan session of the test's own.
class ScanTestBase : public testing::Test {
protected:
    void SetUp() override {
        setMainQueue(main);
        setAlertPresenter(recorder);
    }
    void TearDown() override { setAlertPresenter(nullptr); }

    bool waitForScan() {
        return main->runUntil([this] { return recorder->finished; }, std::chrono::seconds(30));
    }

    PatientTree tree;
    ScanSession session;
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<ScanRecorder> recorder = std::make_shared<ScanRecorder>(main, tree);
    // Declared last: its tasks finish while the tree and the session still exist.
    ConcurrentQueue scanQueue{"test.scanqueue"};
};
