/*
 * Doubles each '&', so that "A&B" becomes "A&&B" and is drawn as "A&B".
 */
#include "app/wizard/ButtonTitle.h"

QString buttonTitle(const std::string& title) {
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
