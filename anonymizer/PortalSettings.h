#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Where the portal is and how long an exchange may take.
struct PortalSettings {
    // Scheme + "://" + host, e.g. "https://portal.orvane.example".
    std::string baseUrl;
    // Compared with the portal's version reply.
    std::string localVersion;
    // A hung portal must not hang the caller for ever; running out of time
    // counts as no reply. The total is generous for large files, and a
    // transfer that moves nothing for stallTimeout is given up earlier.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(30)};
    std::chrono::seconds stallTimeout{60};
    // The login holds the window while it waits, so it gives up as a whole within the time a
    // reply that never starts takes: a reply that trickles in would pass the stall rule.
    std::chrono::milliseconds loginTimeout{std::chrono::seconds(60)};

    // The build-time settings, read once per process.
    static PortalSettings fromBundle();

    // baseUrl + path, or absent when that text is not a URL or would leave
    // the portal (another scheme, host or port than baseUrl's): the portal's
    // own paths are appended as given but never take a request elsewhere.
    std::optional<std::string> endpoint(std::string_view path) const;

    // True when the URL parses and has baseUrl's scheme, host and port.
    bool isOnPortal(const std::string& url) const;
};
