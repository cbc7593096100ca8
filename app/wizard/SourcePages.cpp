/*
 * Holds the steps by which the source pages move to the scan page, go back or pick a folder.
 * Callers set Data.fileURL before openScanPage(), and for a disc first call
 * dropTreeOfAnotherSource().
 */
#include "app/wizard/SourcePages.h"

#include "app/wizard/FolderChooser.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

void SourcePages::openScanPage(WizardNavigator& navigator, const char* prevStep, bool continueEnabled) {
    navigator.show(WizardPage::Step3);
    // Sent before the scan starts, so page 3 has its Continue state and way back before the first
    // notice arrives.
    emit navigator.scanPageOpened(QString::fromLatin1(prevStep), continueEnabled);
    WizardScan::start();
}

void SourcePages::dropTreeOfAnotherSource() {
    const Data& data = sharedData();
    const bool treeFilled = data.scanned || WizardScan::active();
    if (!treeFilled || data.fileMount == data.opticalMount) {
        return;
    }
    // The strip goes before the tree it shows is emptied.
    WizardState::removeThumbnailStrip();
    WizardState::dropPatients();
}

void SourcePages::backToFirstPage(WizardNavigator& navigator, QWidget& page) {
    page.hide();
    navigator.show(WizardPage::Step1);
}

void SourcePages::chooseSourceFolder(WizardNavigator& navigator) {
    // The panel may answer after the navigator has gone, hence the guarded pointer. A cancelled
    // choice arrives empty and sends nothing.
    FolderChooser::chooseFolder(false, [target = QPointer(&navigator)](std::optional<std::filesystem::path> chosen) {
        if (target && chosen) {
            emit target->sourceFolderChosen(*chosen);
        }
    });
}

QString SourcePages::volumeURLText(const std::filesystem::path& volume) {
    QString path = QString::fromStdString(volume.string());
    // Added only where absent, so a root "/" does not become "//".
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QUrl::fromLocalFile(path).toString();
}
