#include "app/run/WizardRun.h"

#include "anonymizer/AnonymizationRun.h"
#include "anonymizer/RunSettings.h"
#include "app/run/DestinationCheck.h"
#include "app/run/RunPageObserver.h"
#include "app/run/RunSession.h"
#include "app/wizard/NewIdentityLength.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "platform/Alert.h"

#include <utility>

namespace {

WizardNavigator* navigator() {
    return WizardNavigator::shared();
}

// The page's texts that an upload for a second opinion or for research names its patients with.
NewIdentityTexts identityTexts(const Data& data) {
    return {data.wizPatientName.value_or(""), data.wizPatientID.value_or(""), data.wizSequenceNumber.value_or("")};
}

// A run that saves would land on something already in the destination: the page stays.
bool refusedByTheDestination() {
    const Data& data = sharedData();
    return DestinationCheck::refusesStart(data.patientTree, data.runSettings(), identityTexts(data));
}

// A new name or ID the images cannot hold: the page stays.
bool refusedByTheLimits() {
    const Data& data = sharedData();
    return NewIdentityLength::refusesStart(data.patientTree, data.runSettings(), identityTexts(data));
}

void showRunPage(WizardPage from) {
    if (auto* wizard = navigator()) {
        wizard->hide(from);
        wizard->show(WizardPage::Step6);
    }
}

}  // namespace

void WizardRun::handOverMainRun(std::shared_ptr<communications> client) {
    if (refusedWhileScanning() || refusedByTheLimits() || refusedByTheDestination()) {
        return;
    }
    showRunPage(WizardPage::Step5d);
    runAnonymization(std::move(client));
}

void WizardRun::handOverSecondOpinionRun() {
    if (refusedWhileScanning() || refusedByTheLimits() || refusedByTheDestination()) {
        return;
    }
    showRunPage(WizardPage::Step5c);
    runSecondOpinionUpload();
}

void WizardRun::runAnonymization(std::shared_ptr<communications> client) {
    start(false, std::move(client));
}

void WizardRun::runSecondOpinionUpload() {
    start(true, sharedData().comm);
}

void WizardRun::start(bool secondOpinion, std::shared_ptr<communications> client) {
    Data& data = sharedData();
    if (data.runInProgress || refusedWhileScanning()) {
        return;
    }
    if (!client) {
        RunSession::showRunFailed("The run could not start: no portal client is set up.");
        return;
    }
    // The answers as validated when the run started, taken here on the main thread: the passes
    // run on a worker, and every pass names its patients alike.
    RunSettings settings = data.runSettings();
    NewIdentityTexts texts = identityTexts(data);
    auto run =
        AnonymizationRun::withPortalClient(data.patientTree, std::move(client), std::make_shared<RunPageObserver>());
    const auto kind = secondOpinion ? RunSession::Kind::secondOpinion : RunSession::Kind::main;
    auto session = std::make_shared<RunSession>(kind, std::move(run), std::move(settings), std::move(texts));
    setRunInProgress(true);
    data.scanQueue->async([session = std::move(session)] { session->execute(); });
}

bool WizardRun::refusedWhileScanning(std::optional<std::uint64_t> checkedGeneration) {
    // The start buttons wait for the scan, but a scan can start while a confirmation is open
    // (a disc put in meanwhile): a run over a tree being refilled would write what nobody checked.
    const bool refilled = checkedGeneration && *checkedGeneration != WizardScan::generation();
    if (!refilled && !WizardScan::active() && !sharedData().scanning) {
        return false;
    }
    showAlert(Alert{AlertStyle::critical, scanningRefusal, "", {}});
    return true;
}

void WizardRun::setRunInProgress(bool running) {
    sharedData().runInProgress = running;
    if (auto* wizard = navigator()) {
        emit wizard->runInProgressChanged(running);
    }
}

void WizardRun::restartWizard(Clearing clearing) {
    // The strip goes before the tree it shows is emptied.
    WizardState::removeThumbnailStrip();
    if (clearing == Clearing::resetSession) {
        WizardState::resetSession();
    } else {
        WizardState::clearPatients();
    }
    if (auto* wizard = navigator()) {
        wizard->hide(WizardPage::Step6);
        wizard->hide(WizardPage::Step3);
        wizard->show(WizardPage::Step1);
    }
}
