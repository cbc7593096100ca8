#pragma once

#include <QTableWidget>

#include <QString>

// The patient table of page 3: one row per patient, with the columns
// "wizselect" (check box), "patnames", "patientids" and "birthdates".
class PatientTableView : public QTableWidget {
    Q_OBJECT

public:
    explicit PatientTableView(QWidget* parent = nullptr);

    // The identifier of a column, or "" outside the table.
    QString columnIdentifier(int column) const;

    // The thumbnail strip's state.
    bool patientSelected = false;
    bool thumbDrawRunning = false;
    bool cancelThumbDraw = false;
};
