#include "app/wizard/SourcePages.h"

#include "app/wizard/Step1Controller.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/WizardScan.h"
#include "dicom/Data.h"

#include <QPushButton>
#include <QUrl>

void SourcePages::openScanPage(const char* prevStep, bool continueEnabled) {
    if (auto* page = sharedData().step3ViewController) {
        page->show();
        page->ContinueButton->setEnabled(continueEnabled);
        page->prevStep = prevStep;
    }
    WizardScan::start();
}

void SourcePages::backToFirstPage(QWidget& page) {
    page.hide();
    if (auto* first = sharedData().step1ViewController) {
        first->show();
    }
}

QString SourcePages::volumeURLText(const std::filesystem::path& volume) {
    QString path = QString::fromStdString(volume.string());
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QUrl::fromLocalFile(path).toString();
}
