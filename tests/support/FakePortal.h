#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

// One request as it reached the portal, byte for byte.
struct RecordedRequest {
    std::string raw;
    std::string requestLine;
    // In the order sent, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct PortalAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A fake portal on 127.0.0.1. A cpp-httplib server answers as told; in front
// of it a small relay records every request byte for byte (the server itself
// parses multipart bodies away) and can drop or stall a connection instead
// of passing it on.
class FakePortal {
public:
    // trickle: the reply goes out one byte every 100 ms, fast enough for any stall rule and
    // slow enough that a whole reply takes many seconds.
    enum class Mode { answer, drop, stall, trickle };
    // Runs on the portal's thread once a request has arrived whole, before it is answered: it
    // may change the answer, wait (a slow portal), or act while the client waits.
    using RequestHook = std::function<void(const RecordedRequest& request)>;

    FakePortal();
    ~FakePortal();

    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    std::string baseUrl() const;
    void answer(const std::string& method, const std::string& path, PortalAnswer reply);
    void setMode(Mode mode);
    void whenRequested(RequestHook hook);
    std::vector<RecordedRequest> requests() const;

private:
    void relayLoop();
    void serveConnection(int client);
    void forward(int client, const std::string& request, bool trickle);
    bool waitReadable(int fd, int timeoutMs) const;
    // One byte at a time, 100 ms apart; false once the client has closed.
    bool trickleAll(int fd, const char* data, std::size_t size) const;

    std::unique_ptr<httplib::Server> server_;
    int serverPort_ = 0;
    std::thread serverThread_;

    int listener_ = -1;
    int relayPort_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread relayThread_;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, PortalAnswer> answers_;
    std::vector<RecordedRequest> requests_;
    RequestHook hook_;
    std::atomic<Mode> mode_{Mode::answer};
};

// A URL on 127.0.0.1 where nothing listens.
std::string closedPortUrl();
