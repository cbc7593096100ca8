#pragma once

#include "anonymizer/HttpReply.h"
#include "anonymizer/PortalSettings.h"

#include <string>
#include <string_view>

// One synchronous libcurl request per call, usable from any thread.
// Certificate and host name checks stay on. A POST never follows a redirect,
// so credentials and files go only to the URL they were meant for; a GET
// follows redirects, never from https to http.
class PortalHttp {
public:
    explicit PortalHttp(const PortalSettings& settings);

    HttpReply get(const std::string& url) const;
    HttpReply post(const std::string& url, const std::string& contentType, std::string_view body) const;

private:
    PortalSettings settings_;
};
