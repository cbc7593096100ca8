#include "app/patients/DistinctNames.h"

#include <QHash>
#include <QSet>

QString DistinctNames::key(const QString& name) {
    return name.normalized(QString::NormalizationForm_KC).toCaseFolded().simplified();
}

std::vector<QString> DistinctNames::of(const std::vector<Row>& rows) {
    // Each row's keys once: every insert on the patient list names every box again.
    std::vector<QString> spokenKeys;
    std::vector<QString> bornKeys;
    spokenKeys.reserve(rows.size());
    bornKeys.reserve(rows.size());
    QHash<QString, int> alike;
    for (const Row& row : rows) {
        spokenKeys.push_back(key(row.spoken));
        bornKeys.push_back(key(row.born));
        ++alike[spokenKeys.back()];
    }
    std::vector<QString> names(rows.size());
    QSet<QString> taken;
    // A name heard once stays as it is; the made-up names give way to it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (alike.value(spokenKeys[i]) == 1) {
            names[i] = rows[i].spoken;
            taken.insert(spokenKeys[i]);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (alike.value(spokenKeys[i]) == 1) {
            continue;
        }
        bool bornApart = !bornKeys[i].isEmpty();
        for (std::size_t other = 0; other < rows.size() && bornApart; ++other) {
            bornApart = other == i || spokenKeys[other] != spokenKeys[i] || bornKeys[other] != bornKeys[i];
        }
        const QString byRow = QStringLiteral("%1, row %2").arg(rows[i].spoken).arg(i + 1);
        QString name = bornApart ? QStringLiteral("%1, born %2").arg(rows[i].spoken, rows[i].born.trimmed()) : byRow;
        if (taken.contains(key(name))) {
            name = byRow;
        }
        // Another patient may really be called so: count on until no box reads alike.
        for (int again = 2; taken.contains(key(name)); ++again) {
            name = QStringLiteral("%1 (%2)").arg(byRow).arg(again);
        }
        taken.insert(key(name));
        names[i] = name;
    }
    return names;
}
