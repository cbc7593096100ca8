#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QPlainTextEdit;

// The report sheet, built from the form "OutputReport": the CSV report of the
// runs, which pairs real and new identities. It is written only to the file
// the user saves it to, never logged.
class OutputReportWindowController : public QDialog {
    Q_OBJECT

public:
    explicit OutputReportWindowController(QWidget* parent = nullptr);
    ~OutputReportWindowController() override;

    // Sets mWindow and shows the sheet on it.
    void beginSheet(QWidget* window);

    // Main thread only.
    void appendToReport(const QString& text);
    void clearReport();
    // Exactly the text appended since the last clear.
    const QString& reportText() const;

    // Writes text as UTF-8 to path through a temporary file renamed into
    // place; returns the reason on failure.
    static std::optional<QString> writeReport(const QString& path, const QString& text);

    // The window the sheet is attached to.
    QPointer<QWidget> mWindow;
    QPlainTextEdit* reportTextView = nullptr;

public slots:
    void clickSave();
    void clickClose();
    // Escape (and the window's own close) ends the sheet as Close does.
    void reject() override;

private:
    void saveChosen(const QString& path);

    // The text as appended, so the saved file holds it byte for byte (the
    // text view's document turns line ends and some blanks into its own).
    QString report_;
    // The text taken when Save was clicked, saved when the panel ends.
    QString pendingSave_;
    std::unique_ptr<QFileDialog> savePanel_;
};
