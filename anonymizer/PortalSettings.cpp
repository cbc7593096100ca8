/*
 * Reads the portal's address and the app version from the bundle, and uses libcurl's URL parser to
 * tell whether a URL lies on the portal. endpoint and isOnPortal both parse the base and the
 * candidate and compare them with sameOrigin; text that does not parse never matches. No request
 * is sent here.
 */
#include "anonymizer/PortalSettings.h"

#include "platform/BundleSettings.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // libcurl allocates the text, and it must be released with curl_free. The returned string is a
    // separate copy.
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

struct ParsedUrl {
    UrlHandle handle;
    std::string scheme;
    std::string host;
    std::string port;
};

std::optional<ParsedUrl> parse(const std::string& text) {
    for (const char c : text) {
        // Refuses spaces, control characters and DEL. Without the cast, bytes from 0x80 up would
        // be negative where char is signed and would be refused too.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty() || (*scheme != "https" && *scheme != "http")) {
        return std::nullopt;
    }
    // The port as given or the scheme's default, so "host" and "host:443" match.
    char* rawPort = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &rawPort, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> port(rawPort);
    // The handle travels with the parts so that endpoint can later read the full URL from it.
    return ParsedUrl{std::move(handle), std::move(*scheme), std::move(*host), std::string(rawPort)};
}

bool sameOrigin(const ParsedUrl& a, const ParsedUrl& b) {
    // The path plays no role. http and https on the same host differ in scheme, and by default
    // also in port, 80 against 443.
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

PortalSettings PortalSettings::fromBundle() {
    // Read once; a function-local static is initialised exactly once even
    // when two threads get here first together.
    static const std::string portalProtocol = bundleString("ORVANE_DICOM_HTTP_PROTOCOL");
    static const std::string portalHost = bundleString("ORVANE_DICOM_URL");
    PortalSettings settings;
    settings.baseUrl = portalProtocol + "://" + portalHost;
    settings.localVersion = bundleString("CFBundleShortVersionString");
    return settings;
}

std::optional<std::string> PortalSettings::endpoint(std::string_view path) const {
    const auto base = parse(baseUrl);
    const auto target = parse(baseUrl + std::string(path));
    if (!base || !target || !sameOrigin(*base, *target)) {
        return std::nullopt;
    }
    // The URL as parsed is the one requested, so what was checked is what is sent.
    return part(target->handle.get(), CURLUPART_URL);
}

bool PortalSettings::isOnPortal(const std::string& url) const {
    const auto base = parse(baseUrl);
    const auto target = parse(url);
    return base && target && sameOrigin(*base, *target);
}
