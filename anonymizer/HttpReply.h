#pragma once

#include <string>

// What one exchange brought back. No data means no HTTP reply at all
// (transport failure or time-out); any HTTP reply has data, possibly empty.
struct HttpReply {
    // Why an exchange brought no reply.
    enum class Failure {
        // No connection was made (or the request could not be sent at all).
        unreachable,
        // Connected, but no whole answer came within the time allowed.
        timedOut,
        // Connected, then the connection broke before the answer was whole.
        dropped
    };

    bool hasData = false;
    long status = 0;
    std::string body;
    Failure failure = Failure::unreachable;
};
