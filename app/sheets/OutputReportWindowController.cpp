/*
 * Collects the report text, shows it and saves it on request. Appended text goes both into
 * report_, the source for saving, and into the text view, which is for display only. Saving runs
 * from clickSave through a file panel that does not block to saveChosen and writeReport; a failure
 * travels back as a text and ends in an alert.
 */
#include "app/sheets/OutputReportWindowController.h"

#include "app/sheets/Sheet.h"
#include "app/wizard/PageKeys.h"
#include "platform/Alert.h"
#include "ui_OutputReport.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>

OutputReportWindowController::OutputReportWindowController(QWidget* parent) : QDialog(parent) {
    Ui::OutputReport form;
    form.setupUi(this);
    reportTextView = form.reportTextView;
    // It opens at a run's end, when a second press of the key that closed the end alert may
    // follow: that press must not close the only list of the files not sent.
    PageKeys::install(*this, form.closeButton, PageKeys::Presses::afterReadingPause);
    connect(form.saveButton, &QPushButton::clicked, this, &OutputReportWindowController::clickSave);
    connect(form.closeButton, &QPushButton::clicked, this, &OutputReportWindowController::clickClose);
}

// Defined here because destroying the unique_ptr needs the complete QFileDialog, which the header
// only declares.
OutputReportWindowController::~OutputReportWindowController() = default;

void OutputReportWindowController::beginSheet(QWidget* window) {
    mWindow = window;
    ::beginSheet(*this, mWindow);
}

void OutputReportWindowController::appendToReport(const QString& text) {
    report_ += text;
    // textCursor() returns a copy, so inserting through it does not replace text the user has
    // selected in the view.
    auto cursor = reportTextView->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    reportTextView->verticalScrollBar()->setValue(reportTextView->verticalScrollBar()->maximum());
}

void OutputReportWindowController::clearReport() {
    report_.clear();
    reportTextView->clear();
}

const QString& OutputReportWindowController::reportText() const {
    return report_;
}

void OutputReportWindowController::clickSave() {
    if (report_.isEmpty()) {
        return;
    }
    // open() below returns at once, and the report may grow or be cleared while the panel is up.
    // The copy keeps what the user saw when pressing Save.
    pendingSave_ = report_;
    // The panel is made once and reused, so fileSelected is connected once; connecting at each
    // save would write the file several times.
    if (!savePanel_) {
        savePanel_ = std::make_unique<QFileDialog>(this, QStringLiteral("Save Report"));
        savePanel_->setAcceptMode(QFileDialog::AcceptSave);
        savePanel_->setFileMode(QFileDialog::AnyFile);
        savePanel_->setNameFilter(QStringLiteral("CSV files (*.csv)"));
        savePanel_->setDefaultSuffix(QStringLiteral("csv"));
        connect(savePanel_.get(), &QFileDialog::fileSelected, this, &OutputReportWindowController::saveChosen);
    }
    savePanel_->open();
}

void OutputReportWindowController::saveChosen(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // The report is a CSV file whatever name was typed.
    auto target = path;
    // "report.txt" becomes "report.txt.csv", while "Report.CSV" stays as it is.
    if (!target.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        target += QStringLiteral(".csv");
    }
    const auto failure = writeReport(target, pendingSave_);
    if (!failure) {
        return;
    }
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.message = "The report could not be saved.";
    alert.informativeText = failure->toStdString();
    showAlert(alert);
}

std::optional<QString> OutputReportWindowController::writeReport(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const auto bytes = text.toUtf8();
    // A short write counts as a failure too. The reason is read before cancelWriting, which sets
    // an error of its own.
    if (file.write(bytes) != bytes.size()) {
        const auto reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // Only commit puts the new content in place; until it succeeds, a file already at the path
    // keeps its old content.
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

void OutputReportWindowController::clickClose() {
    endSheet(*this, mWindow);
}

void OutputReportWindowController::reject() {
    clickClose();
}
