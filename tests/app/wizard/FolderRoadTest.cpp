/*
 * Walks the wizard from the file system choice on page 1, through the folder panel and the scan,
 * to a filled patient table and series strip. Each stage feeds the next: accepting the panel
 * starts the scan, the scan fills the table, and the selected first row decides what the strip
 * draws. The scan and the strip finish later than the calls that start them, so the test runs the
 * event loop until each is done before it checks anything. It ends by saving a picture of page 3.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/shell/MainWindow.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/wizard/Step1Controller.h"
#include "app/patients/PatientTableView.h"
#include "app/patients/SeriesSelect.h"
#include "app/wizard/Step2bController.h"
#include "app/wizard/Step3Controller.h"
#include "app/wizard/Step4Controller.h"
#include "app/wizard/Step5dController.h"
#include "app/patients/ThumbnailStrip.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "viewer/GraphicsView.h"

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

using FolderRoad = WizardTest;

namespace {

// Distinct grey levels in the cell's image area.
int shadesIn(const QImage& image) {
    // A set keeps one entry per colour, so its size is the number of shades. In a cell of 100 by
    // 125 grabbed at scale 1, starting at row 25 leaves rows 25 to 124, a square of 100 by 100.
    QSet<QRgb> shades;
    for (int y = 25; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            shades.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(shades.size());
}

}  // namespace

TEST_F(FolderRoad, ScansTheChosenFolderAndListsItsPatientsWithTheirSeries) {
    Data& data = sharedData();
    auto& page = *delegate->page<Step3Controller>();
    // The call returns with the panel still open because the panel is not modal; one that ran its
    // own event loop would hold the test here.
    delegate->page<Step1Controller>()->FileSystemClick();
    EXPECT_FALSE(delegate->page<Step1Controller>()->isVisible());
    EXPECT_TRUE(delegate->page<Step2bController>()->isVisible());

    // The folder panel is open, free-standing; the user picks the folder in it.
    QFileDialog* panel = nullptr;
    // The page hands out no pointer to its panel, so it is looked up among the top-level windows.
    // The visibility check passes over dialogs that exist but are closed.
    for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
            panel = dialog;
        }
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ReadOnly)) << "no folder creation";
    // The panel stands in the parent with the tree's root selected in it, so the root itself is
    // the answer and not something inside it.
    panel->setDirectory(QString::fromStdString(ScanTree::root().parent_path().string()));
    panel->selectFile(QString::fromStdString(ScanTree::root().string()));
    // QFileDialog declares accept() protected, so it is called by name through the meta-object. In
    // the same thread that runs it at once, and the next lines can check its effects.
    QMetaObject::invokeMethod(panel, "accept");
    EXPECT_EQ(delegate->page<Step2bController>()->fileString->text().toStdString(),
              ScanTree::root().filename().string());
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(delegate->page<Step4Controller>()->isVisible()) << "page 4 comes over page 3";
    EXPECT_FALSE(page.ContinueButton->isEnabled());
    EXPECT_EQ(page.prevStep, "b");

    // Gathers the status texts seen on the way, since "Scanning..." is gone from the label by the
    // time the wait returns.
    std::set<std::string> status;
    ASSERT_TRUE(waitForScan(&status));
    EXPECT_TRUE(status.count("Scanning..."));
    EXPECT_EQ(page.ScanningMessage->text().toStdString(), "Scan Complete.");
    EXPECT_EQ(page.FileCount->text().toStdString(),
              "2 Patients, " + std::to_string(ScanTree::dicomFileCount()) + " DICOM files found");
    // Qt draws "&&" as one ampersand; a single one would mark a shortcut letter instead.
    EXPECT_EQ(delegate->page<Step5dController>()->anonymizeButton->text().toStdString(), "Anonymize && Upload");
    EXPECT_TRUE(delegate->page<Step5dController>()->anonymizeButton->isEnabled());
    EXPECT_TRUE(alerts->shown().empty());

    ASSERT_EQ(table().rowCount(), 2);
    // DICOM pads text to an even length and the table keeps the padding: "ROE^RICHARD" has 11
    // characters, so it shows with a trailing space. The text columns start at 1, hence the column
    // - 1 below.
    const std::vector<std::vector<std::string>> rows = {{"DOE^JANE", "P001", "19700101"},
                                                        {"ROE^RICHARD ", "P002", "19800202"}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 1; column <= 3; ++column) {
            EXPECT_EQ(cellText(row, column), rows[row][column - 1]) << row << "," << column;
        }
        ASSERT_NE(table().boxAt(row), nullptr);
        EXPECT_EQ(table().boxAt(row)->checkState(), Qt::Checked);
    }
    EXPECT_EQ(ThumbnailStrip::selectedRow(table()), 0);

    // The strip shows the first patient's two series, each loaded from its file.
    ASSERT_TRUE(processEventsUntil([&] {
        // Waits for a value, not for true, so that a load ending in false stops the wait and fails
        // at the check below instead of timing out.
        const auto cells = stripCells();
        return cells.size() == 2 && !table().thumbDrawRunning() && cells[1]->imageToDraw.load().has_value();
    }));
    settle();
    const auto cells = stripCells();
    ASSERT_EQ(cells.size(), 2u);
    const std::vector<std::string> captions = {"CT\nHead axial", "MR\nT1 sagittal "};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Cells are 100 wide with one pixel before, between and after them: the first starts at 1,
        // the second at 102, and the strip is 203 wide in all.
        EXPECT_EQ(cells[i]->x(), static_cast<int>(i) * 101 + 1);
        EXPECT_EQ(cells[i]->size(), QSize(100, 125));
        EXPECT_EQ(cells[i]->imageToDraw.load(), true);
        const auto* caption = cells[i]->findChild<QLabel*>("seriesCaption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text().toStdString(), captions[i]);
        const auto* box = cells[i]->findChild<SeriesSelect*>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked());
        EXPECT_GT(shadesIn(cells[i]->grab().toImage()), 8) << "a real image, not a flat cell";
    }
    EXPECT_EQ(data.thumbDocument->width(), 2 * 101 + 1);
    EXPECT_EQ(data.selectedPatientIndex, 0);

    // Kept under the build folder as an artifact of the run.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath also succeeds when the folder is already there, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Page 4 lies over page 3 and would cover it in the picture.
    delegate->page<Step4Controller>()->hide();
    EXPECT_TRUE(delegate->window->grab().save(folder + QStringLiteral("/page3.png")));
}
