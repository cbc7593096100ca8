/*
 * Feeds small tables of patients to DistinctNames::of and checks the names that come back, first
 * against exact texts and then against one another through DistinctNames::key. The cases climb
 * from names that need no addition, through an added birth date, to a row number where the date
 * cannot help or its result is already another patient's real name.
 */
#include "app/patients/DistinctNames.h"

#include <gtest/gtest.h>

#include <QSet>

#include <string>
#include <vector>

namespace {

// The names are expected in the order of the rows, one for each.
struct Case {
    const char* what;
    std::vector<DistinctNames::Row> rows;
    std::vector<QString> names;
};

}  // namespace

// A name made up to tell boxes apart never reads like another box's, whatever the other
// patients are really called, and names that differ only in case or in how a letter is
// encoded read alike.
TEST(DistinctNames, NoTwoBoxesReadAlikeAfterNormalisation) {
    // Both strings show the same name, one with a single code point and the other with U followed
    // by a combining mark, so a plain string comparison would call them different.
    const QString composed = QStringLiteral("M\u00DCLLER^ANNA");
    const QString decomposed = QStringLiteral("MU\u0308LLER^ANNA");
    const std::vector<Case> cases{
        {"a name heard once stays as it is",
         {{"DOE^JANE", "19800101"}, {"ROE^RICHARD", ""}},
         {"DOE^JANE", "ROE^RICHARD"}},
        {"the birth date tells apart, letter case does not",
         {{"DOE^JANE", "19800101"}, {"doe^jane", "19900101"}},
         {"DOE^JANE, born 19800101", "doe^jane, born 19900101"}},
        {"a patient really named like a made-up name",
         {{"DOE^JANE", "19800101"}, {"DOE^JANE", "19800101"}, {"DOE^JANE, row 2", ""}},
         {"DOE^JANE, row 1", "DOE^JANE, row 2 (2)", "DOE^JANE, row 2"}},
        {"a patient really named like the birth date's name",
         {{"A", "1990"}, {"A", "1991"}, {"A, born 1990", ""}},
         {"A, row 1", "A, born 1991", "A, born 1990"}},
        {"one name composed and decomposed",
         {{composed, ""}, {decomposed, ""}},
         {composed + QStringLiteral(", row 1"), decomposed + QStringLiteral(", row 2")}},
        {"a wide letter reads as the plain one",
         {{QStringLiteral("DOE^JAN\uFF25"), "1970"}, {"DOE^JANE", "1971"}},
         {QStringLiteral("DOE^JAN\uFF25, born 1970"), "DOE^JANE, born 1971"}},
    };
    for (const auto& [what, rows, expected] : cases) {
        SCOPED_TRACE(what);
        const auto names = DistinctNames::of(rows);
        EXPECT_EQ(names, expected);
        // Comparing keys catches two names that differ as strings yet read alike, which the check
        // against the expected texts would let pass.
        QSet<QString> heard;
        for (const QString& name : names) {
            EXPECT_FALSE(heard.contains(DistinctNames::key(name))) << name.toStdString();
            heard.insert(DistinctNames::key(name));
        }
    }
}
