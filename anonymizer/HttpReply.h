#pragma once

#include <string>

// What one exchange brought back. No data means no HTTP reply at all
// (transport failure or time-out); any HTTP reply has data, possibly empty.
struct HttpReply {
    bool hasData = false;
    long status = 0;
    std::string body;
};
