#pragma once

#include <QString>

#include <vector>

// The names the patient boxes read as. A listener cannot hear pad blanks, letter case or how
// a letter is encoded, so two names read alike when they are equal after Unicode
// normalisation, case folding and the closing up of blanks; a box whose patient reads like
// another's takes the birth date where that tells them apart, else its row, and a name made
// up so never reads like another box's.
class DistinctNames {
public:
    DistinctNames() = delete;

    struct Row {
        // What a listener hears of the patient, and the birth date as shown.
        QString spoken;
        QString born;
    };

    // One name per row, in row order; no two read alike.
    static std::vector<QString> of(const std::vector<Row>& rows);
    // What two names are compared by.
    static QString key(const QString& name);
};
