#pragma once

#include <atomic>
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
    enum class Mode { answer, drop, stall };

    FakePortal();
    ~FakePortal();

    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    std::string baseUrl() const;
    void answer(const std::string& method, const std::string& path, PortalAnswer reply);
    void setMode(Mode mode);
    std::vector<RecordedRequest> requests() const;

private:
    void relayLoop();
    void serveConnection(int client);
    void forward(int client, const std::string& request);
    bool waitReadable(int fd, int timeoutMs) const;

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
    std::atomic<Mode> mode_{Mode::answer};
};

// A URL on 127.0.0.1 where nothing listens.
std::string closedPortUrl();
