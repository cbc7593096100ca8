/*
 * Writes scan texts, counts and button state straight into widgets reached through the shared
 * data. Start and completion share one display routine, progress replaces the count text, and
 * closing may select the first patient row. No method switches threads, so notices have to arrive
 * on the GUI thread, as Qt requires for widgets.
 */
#include "app/ScanPageObserver.h"

#include "app/PatientTableView.h"
#include "app/Step3Controller.h"
#include "app/Step5dController.h"
#include "dicom/Data.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

#include <algorithm>

namespace {

// A button title is shown as typed: '&' would otherwise mark a shortcut.
QString buttonTitle(const std::string& title)
{
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Patient rows and series thumbnails are drawn by the patient list and its
// thumbnail strip, which are not built yet: the tree is filed without them.
void ScanPageObserver::notifyNewPatient(std::int64_t) {}

void ScanPageObserver::createSeriesThumbnail(std::int64_t, std::int64_t, std::int64_t) {}

void ScanPageObserver::scanStarted(const ScanDisplay& display)
{
    showDisplay(display);
}

void ScanPageObserver::removePatientRows(std::int64_t rowCount)
{
    auto* page = sharedData().step3ViewController;
    if (page == nullptr || page->patientNameView == nullptr || rowCount <= 0) {
        return;
    }
    auto* table = page->patientNameView;
    // The count is clamped to the rows present: asked for 10 with 3 in the table, it removes 3.
    // Comparing in 64 bits first also means the later cast to int cannot overflow.
    const auto rows = std::min<std::int64_t>(rowCount, table->rowCount());
    // The model takes the whole block off the top in one call, where QTableWidget itself offers
    // only removeRow for a single row.
    table->model()->removeRows(0, static_cast<int>(rows));
}

void ScanPageObserver::scanProgress(const std::string& fileCount)
{
    auto* page = sharedData().step3ViewController;
    if (page != nullptr && page->FileCount != nullptr) {
        page->FileCount->setText(QString::fromStdString(fileCount));
    }
}

void ScanPageObserver::scanCompleted(const ScanDisplay& display)
{
    showDisplay(display);
}

void ScanPageObserver::scanClosing(const std::vector<PatientBoxState>&, bool selectFirstRow)
{
    auto* page = sharedData().step3ViewController;
    if (!selectFirstRow || page == nullptr || page->patientNameView == nullptr) {
        return;
    }
    auto* table = page->patientNameView;
    // An empty table has no row 0 to select.
    if (table->rowCount() > 0) {
        table->selectRow(0);
    }
}

void ScanPageObserver::showDisplay(const ScanDisplay& display)
{
    const auto& data = sharedData();
    if (auto* page = data.step3ViewController; page != nullptr && page->ScanningMessage != nullptr) {
        page->ScanningMessage->setText(QString::fromStdString(display.scanningMessage));
    }
    // The two pages are tested apart, so the button is still updated when page 3 is absent.
    if (auto* page = data.step5dViewController; page != nullptr && page->anonymizeButton != nullptr) {
        page->anonymizeButton->setText(buttonTitle(display.anonymizeButtonTitle));
        page->anonymizeButton->setEnabled(display.anonymizeButtonEnabled);
    }
}
