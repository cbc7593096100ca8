#pragma once

#include <functional>

class QKeyEvent;

// Whether a key press is a held key's repeat rather than a press of the user's own. Qt's flag
// is not enough on X11, where it marks only some repeats: the application, which watches every
// key, hands its own judgement in. Until it does, Qt's flag decides.
class KeyRepeat {
public:
    using Judge = std::function<bool(const QKeyEvent&)>;

    static void setJudge(Judge judge);
    static bool repeated(const QKeyEvent& press);
};
