/*
 * Checks how report text is collected, shown and saved. Text goes in through appendToReport;
 * clickSave opens a file dialog owned by the sheet, and accepting that dialog writes the file,
 * which the tests read back as raw bytes from a temporary folder. Alerts go to an installed
 * presenter that records them, so a failed save can be inspected. The remaining tests cover
 * closing, reopening and clearing, and input that arrives just as the sheet opens.
 */
#include "AppTestEnvironment.h"
#include "HeldInput.h"

#include "app/sheets/OutputReportWindowController.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Also serves as the smallest non-empty report, since Save shows no dialog for an empty one.
const QString header = QStringLiteral("Patient Name,Patient ID,Study Date,Modality,New Patient Name,New Patient ID\n");

// A file that cannot be opened reads as empty, so comparing with non-empty text fails for a
// missing file. Opened without text mode to keep CR LF bytes as they are.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

class OutputReportSheet : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        alerts = AnsweringAlertPresenter::install();
        ASSERT_TRUE(folder.isValid());
        window.resize(400, 300);
        window.show();
    }

    // Null as long as the sheet has no file dialog; callers check before use where that can
    // happen.
    QFileDialog* panel() const { return sheet.findChild<QFileDialog*>(); }

    // Clicks Save and chooses name in the panel as a user would, answering
    // the panel's own question about replacing a file with yes.
    void saveAs(const QString& name) {
        // The replace question runs its own event loop inside accept(), so code after that call
        // could not answer it. The repeating timer fires within that loop, and stops when this
        // function returns.
        QTimer replaceAnswer;
        QObject::connect(&replaceAnswer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Yes)->click();
            }
        });
        replaceAnswer.start(5);
        sheet.clickSave();
        ASSERT_NE(panel(), nullptr);
        ASSERT_TRUE(panel()->isVisible());
        panel()->setDirectory(folder.path());
        panel()->selectFile(name);
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // still runs the file dialog's version.
        static_cast<QDialog*>(panel())->accept();
    }

    QTemporaryDir folder;
    QApplication& application = testApplication();
    QWidget window;
    OutputReportWindowController sheet;
    std::shared_ptr<AnsweringAlertPresenter> alerts;
};

TEST_F(OutputReportSheet, SavesExactlyTheReportTextAsUtf8) {
    // Names as scans carry them: accents, a no-break space, a CR LF line end.
    const QString lines = header + QStringLiteral("M\u00fcller^Zo\u00eb,ID\u00a007,20240131,MR,ANON^0001,A0001\n") +
                          QStringLiteral("\u5c71\u7530^\u592a\u90ce,X-9,20230101,CT,ANON^0002,A0002\r\n");
    // The cut at 40 falls inside the header's fourth column, giving "Modal" and "ity", so any
    // separator added between appended pieces would show.
    sheet.appendToReport(lines.left(40));
    sheet.appendToReport(lines.mid(40));
    EXPECT_EQ(sheet.reportText(), lines);

    saveAs(QStringLiteral("report.csv"));

    const auto path = folder.filePath(QStringLiteral("report.csv"));
    EXPECT_EQ(readAll(path), lines.toUtf8());
    // Written through a temporary file renamed into place: nothing else is left.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(OutputReportSheet, SavingOverAFileReplacesItWhole) {
    const auto path = folder.filePath(QStringLiteral("old.csv"));
    {
        // The scope closes the file, and so flushes it, before the save replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Far longer than the 76-byte header: writing over the start without truncating would
        // leave 4020 bytes of x behind.
        old.write(QByteArray(4096, 'x'));
    }
    sheet.appendToReport(header);
    saveAs(QStringLiteral("old.csv"));
    EXPECT_EQ(readAll(path), header.toUtf8());
}

TEST_F(OutputReportSheet, ANameWithoutTheCsvExtensionGetsIt) {
    sheet.appendToReport(header);
    saveAs(QStringLiteral("summary"));
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("summary.csv"))), header.toUtf8());
}

TEST_F(OutputReportSheet, SaveOnAnEmptyReportShowsNoPanel) {
    sheet.clickSave();
    // Either outcome is accepted: no dialog created at all, or one that stays hidden.
    EXPECT_TRUE(panel() == nullptr || !panel()->isVisible());
}

TEST_F(OutputReportSheet, AFailedSaveShowsACriticalAlertWithTheReason) {
    sheet.appendToReport(header);
    sheet.clickSave();
    ASSERT_NE(panel(), nullptr);
    // The subfolder does not exist, so no file can be created there. Emitting fileSelected
    // directly hands the path to the sheet without the dialog's own checks, which might refuse it
    // first.
    const auto target = folder.filePath(QStringLiteral("missing/report.csv"));
    emit panel()->fileSelected(target);

    const auto shown = alerts->shown();
    // Must stop the test on a wrong count, because shown[0] is read next.
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].style, AlertStyle::critical);
    EXPECT_EQ(shown[0].message, "The report could not be saved.");
    EXPECT_FALSE(shown[0].informativeText.empty());
    EXPECT_FALSE(QFile::exists(target));
    // The report stays, so the user can try again elsewhere.
    EXPECT_EQ(sheet.reportText(), header);
}

TEST_F(OutputReportSheet, TheTextTakenAtSaveIsWhatIsWritten) {
    sheet.appendToReport(header);
    sheet.clickSave();
    // Added between the click and the choice of a file, which is why saveAs, doing both in one go,
    // is not used here. The line joins the report but must not reach the file.
    sheet.appendToReport(QStringLiteral("late line\n"));
    panel()->setDirectory(folder.path());
    panel()->selectFile(QStringLiteral("r.csv"));
    static_cast<QDialog*>(panel())->accept();
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("r.csv"))), header.toUtf8());
}

TEST_F(OutputReportSheet, CloseKeepsTheTextForTheNextShowing) {
    sheet.appendToReport(header);
    sheet.beginSheet(&window);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.clickClose();
    EXPECT_FALSE(sheet.isVisible());
    sheet.beginSheet(&window);
    EXPECT_EQ(sheet.reportTextView->toPlainText(), header);
    // Clearing while the sheet is open has to empty both the stored text and the visible view.
    sheet.clearReport();
    EXPECT_TRUE(sheet.reportText().isEmpty());
    EXPECT_TRUE(sheet.reportTextView->toPlainText().isEmpty());
}

// The report opens at a run's end right after the alert that a press closed: Return pressed
// again as it opens, or a click on Close then, leaves it open; a press made after the pause closes it.
TEST_F(OutputReportSheet, APressMadeAsTheReportOpensDoesNotCloseIt) {
    const ReadingPause pause(std::chrono::milliseconds(300));
    sheet.appendToReport(header);
    sheet.beginSheet(&window);
    ASSERT_TRUE(sheet.isVisible());
    auto* close = sheet.findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    // Both a key tap and a mouse click are tried within the 300 ms pause, and neither may close
    // the sheet.
    for (const auto& key : HeldInput::tap(7'000'000)) {
        HeldInput::send(sheet, key);
    }
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    // The condition never holds, so events are processed for the full 400 ms, which outlasts the
    // 300 ms pause; the next tap is therefore accepted.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    for (const auto& key : HeldInput::tap(7'001'000)) {
        HeldInput::send(sheet, key);
    }
    EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
