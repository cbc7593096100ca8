#include "app/patients/DistinctNames.h"

#include <QHash>
#include <QSet>

QString DistinctNames::key(const QString& name) {
    return name.normalized(QString::NormalizationForm_KC).toCaseFolded().simplified();
}

std::vector<QString> DistinctNames::of(const std::vector<Row>& rows) {
    QHash<QString, int> alike;
    for (const Row& row : rows) {
        ++alike[key(row.spoken)];
    }
    std::vector<QString> names(rows.size());
    QSet<QString> taken;
    // A name heard once stays as it is; the made-up names give way to it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (alike.value(key(rows[i].spoken)) == 1) {
            names[i] = rows[i].spoken;
            taken.insert(key(names[i]));
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (alike.value(key(rows[i].spoken)) == 1) {
            continue;
        }
        const QString spoken = key(rows[i].spoken);
        const QString born = key(rows[i].born);
        bool bornApart = !born.isEmpty();
        for (std::size_t other = 0; other < rows.size() && bornApart; ++other) {
            bornApart = other == i || key(rows[other].spoken) != spoken || key(rows[other].born) != born;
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
