/*
 * Keeps one judge for the whole program, empty until setJudge fills it; while empty, Qt's
 * auto-repeat flag answers.
 */
#include "viewer/KeyRepeat.h"

#include <QKeyEvent>

namespace {

KeyRepeat::Judge& judge() {
    static KeyRepeat::Judge installed;
    return installed;
}

}  // namespace

void KeyRepeat::setJudge(Judge judge) {
    ::judge() = std::move(judge);
}

bool KeyRepeat::repeated(const QKeyEvent& press) {
    const Judge& installed = judge();
    return installed ? installed(press) : press.isAutoRepeat();
}
