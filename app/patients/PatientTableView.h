#pragma once

#include <QTableWidget>

#include <QString>

#include <memory>

class PatientSelectCheckbox;
class SeriesSelect;
class ThumbnailStrip;

// The patient table of page 3: one row per patient, with the columns
// "wizselect" (check box), "patnames", "patientids" and "birthdates".
// Selecting a row shows that patient's series on the thumbnail strip under it.
class PatientTableView : public QTableWidget {
    Q_OBJECT

public:
    explicit PatientTableView(QWidget* parent = nullptr);
    ~PatientTableView() override;

    // The identifier of a column, or "" outside the table.
    QString columnIdentifier(int column) const;

    // Inserts the row of entry index of Data.patientInfo with the patient's box;
    // nothing when index lies outside the list.
    void insertPatientRow(int index, PatientSelectCheckbox* box);
    // The row whose check box this is, or -1.
    int rowOfBox(const PatientSelectCheckbox* box) const;
    PatientSelectCheckbox* boxAt(int row) const;

    // A double click on a row opens the viewer with the first series of the strip.
    void DoubleClickAction();
    // The strip follows the selection.
    void tableViewSelectionDidChange();
    // A series box on the strip was clicked, toggled by Space or by an assistive tool: its files,
    // then the selected patient's box.
    void seriesSelectWithSender(SeriesSelect* sender);
    // Asks the thumbnail worker to stop (the tree is being emptied).
    void stopThumbnails();
    // The system's scroller style changed.
    void resizeThumbview();

    ThumbnailStrip& thumbnailStrip();

    // The thumbnail strip's state.
    bool patientSelected() const;
    bool thumbDrawRunning() const;
    bool cancelThumbDraw() const;

protected:
    void changeEvent(QEvent* event) override;
    // Space ticks or unticks the current row's box, as a click on it would; the keys that open
    // a series (SeriesOpening::opensViewer) do what a double click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The text the row shows in the column of that identifier.
    QString shownText(int row, QLatin1String identifier) const;
    // What a listener hears for the row's patient: the name the row shows, else its ID, else
    // that it has neither.
    QString spokenPatient(int row) const;
    // Names every box so that no two read the same.
    void nameBoxes();

    std::unique_ptr<ThumbnailStrip> strip_;
};
