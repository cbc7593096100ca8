/*
 * Runs blocking GET and POST requests through libcurl and turns the outcome into an HttpReply.
 * Both methods get a fresh handle from makeEasy, add their own options and call perform, which
 * fills in status and body or has failureOf name the failure. The handle keeps a pointer to the
 * caller's local body string, so that string must outlive the transfer. An HTTP error status such
 * as 404 still counts as a reply with data.
 */
#include "anonymizer/PortalHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

void initialiseCurlOnce() {
    // The constructor calls this, so the global setup is done before a request creates its handle,
    // even when several threads construct a PortalHttp at once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl may call this many times per response, so it appends. Returning any other number than
// the bytes received would abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

bool isHttps(const std::string& url) {
    return url.rfind("https:", 0) == 0;
}

Easy makeEasy(const PortalSettings& settings, const std::string& url, std::string& body) {
    Easy curl(curl_easy_init());
    if (!curl) {
        return curl;
    }
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
    // Gives up when less than 1 byte per second moves for the whole stall time. That time is
    // passed in seconds, while the two timeouts above are in milliseconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    return curl;
}

// A portal that was reached and then fell silent or went away is told apart from one that was
// never reached: the user and the report say which.
HttpReply::Failure failureOf(CURL* curl, CURLcode code) {
    curl_off_t connectTime = 0;
    // The connect time stays 0 until a connection stands. A timeout while connecting is therefore
    // unreachable, and one while waiting for the answer is timedOut.
    const bool connected =
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
    if (!connected) {
        return HttpReply::Failure::unreachable;
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpReply::Failure::timedOut;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpReply::Failure::dropped;
        // Covers failures after the connection as well, such as a rejected certificate or too many
        // redirects.
        default:
            return HttpReply::Failure::unreachable;
    }
}

HttpReply perform(CURL* curl, std::string& body) {
    HttpReply reply;
    // On failure the part of the body already received is not passed on.
    if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
        reply.failure = failureOf(curl, code);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.hasData = true;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

}  // namespace

PortalHttp::PortalHttp(const PortalSettings& settings) : settings_(settings) {
    initialiseCurlOnce();
}

HttpReply PortalHttp::get(const std::string& url) const {
    std::string body;
    const Easy curl = makeEasy(settings_, url, body);
    if (!curl) {
        return {};
    }
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, isHttps(url) ? "https" : "http,https");
    return perform(curl.get(), body);
}

HttpReply PortalHttp::post(const std::string& url, const std::string& contentType, std::string_view requestBody) const {
    std::string body;
    const Easy curl = makeEasy(settings_, url, body);
    if (!curl) {
        return {};
    }
    const std::string contentTypeHeader = "Content-Type: " + contentType;
    HeaderList headers(curl_slist_append(nullptr, contentTypeHeader.c_str()));
    // No "Expect: 100-continue" round trip before large bodies.
    curl_slist* const withExpect = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
    if (!withExpect) {
        return {};
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so requestBody must stay valid until perform returns. The
    // size is given explicitly because the data may contain zero bytes and need not end with one.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, requestBody.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size()));
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    return perform(curl.get(), body);
}
