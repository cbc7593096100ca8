/*
 * Plays an HTTP portal for tests with two sockets on the loopback address. A client connects to
 * the relay, which reads one whole request, records it, calls the hook and then acts by the
 * current mode: close, stay silent, or pass the raw bytes to the cpp-httplib server and copy its
 * reply back. The server looks up the prepared answers by method and path. The mutex guards the
 * answers, the recorded requests and the hook, which the test, relay and server threads share. A
 * byte in the stop pipe wakes the relay's polls when the portal is destroyed.
 */
#include "support/FakePortal.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel chose for a socket bound to port 0.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int listenOnLoopback() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        throw std::runtime_error("fake portal cannot listen");
    }
    return fd;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would end the test process.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// headEnd is where the blank line's "\r\n\r\n" starts. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" it
// is 23: the request line ends at 14, the header line starts at 16, and the body starts at 27 and
// is empty. The last header has no line end within head, which stops the loop.
RecordedRequest parseRequest(const std::string& raw, std::size_t headEnd) {
    RecordedRequest request;
    request.raw = raw;
    const std::string head = raw.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    request.requestLine = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
            request.headers.emplace_back(line.substr(0, colon),
                                         valueStart == std::string::npos ? "" : line.substr(valueStart));
        }
    }
    request.body = raw.substr(headEnd + 4);
    return request;
}

std::size_t contentLength(const RecordedRequest& request) {
    for (const auto& [name, value] : request.headers) {
        // Header names are case-insensitive in HTTP. Without this header the request counts as
        // having no body.
        if (lowercase(name) == "content-length") {
            return std::stoul(value);
        }
    }
    return 0;
}

}  // namespace

FakePortal::FakePortal() : server_(std::make_unique<httplib::Server>()) {
    auto respond = [this](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex_);
        // Looked up per request, so an answer set by the hook already applies to the request that
        // triggered it. A pair with no answer gets 404.
        const auto found = answers_.find({request.method, request.path});
        if (found == answers_.end()) {
            response.status = 404;
            return;
        }
        response.status = found->second.status;
        for (const auto& [name, value] : found->second.headers) {
            response.set_header(name, value);
        }
        response.set_content(found->second.body, "text/plain");
    };
    server_->Get(".*", respond);
    // respond is captured by value because the handler is called long after the constructor's
    // local is gone.
    server_->Post(".*", [respond](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        // Read and discard the body; the relay has recorded it already.
        if (request.is_multipart_form_data()) {
            reader([](const httplib::MultipartFormData&) { return true; },
                   [](const char*, std::size_t) { return true; });
        } else {
            reader([](const char*, std::size_t) { return true; });
        }
        respond(request, response);
    });
    serverPort_ = server_->bind_to_any_port("127.0.0.1");
    serverThread_ = std::thread([this] { server_->listen_after_bind(); });
    // The relay connects to this server, so it is started only once the server is running.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }

    listener_ = listenOnLoopback();
    relayPort_ = boundPort(listener_);
    if (pipe(stopPipe_) != 0) {
        throw std::runtime_error("fake portal cannot make its stop pipe");
    }
    // Started last: the relay thread uses the listener and the stop pipe at once.
    relayThread_ = std::thread([this] { relayLoop(); });
}

FakePortal::~FakePortal() {
    const char stop = 's';
    // Nothing reads this byte, so the pipe stays readable and ends each later wait as well as the
    // current one.
    [[maybe_unused]] const auto written = write(stopPipe_[1], &stop, 1);
    // The relay is joined before the server stops and the descriptors close, since it uses both. A
    // hook that is still waiting holds this up, as it runs on the relay thread.
    relayThread_.join();
    server_->stop();
    serverThread_.join();
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::string FakePortal::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(relayPort_);
}

void FakePortal::answer(const std::string& method, const std::string& path, PortalAnswer reply) {
    const std::lock_guard lock(mutex_);
    // Replaces an earlier answer for the same method and path.
    answers_[{method, path}] = std::move(reply);
}

void FakePortal::setMode(Mode mode) {
    mode_ = mode;
}

void FakePortal::whenRequested(RequestHook hook) {
    const std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

bool FakePortal::trickleAll(int fd, const char* data, std::size_t size) const {
    for (std::size_t i = 0; i < size; ++i) {
        // The pause ends early when the portal is taken down, or when the client has gone.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A timeout (0) is the wanted pause; an event on either descriptor or an error ends the
        // reply. At 100 ms a byte, a reply of 50 bytes takes about 5 seconds.
        if (poll(fds, 2, 100) != 0 || !sendAll(fd, data + i, 1)) {
            return false;
        }
    }
    return true;
}

std::vector<RecordedRequest> FakePortal::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// False on a timeout, an error or a stop, and the stop wins when both descriptors are ready. A
// negative timeout waits without limit. A hangup counts as readable, so the caller's recv finds
// out about it.
bool FakePortal::waitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) {
        return false;
    }
    return (fds[1].revents & POLLIN) == 0;
}

void FakePortal::relayLoop() {
    for (;;) {
        if (!waitReadable(listener_, -1)) {
            return;
        }
        const int client = accept(listener_, nullptr, nullptr);
        if (client >= 0) {
            // Connections are served one at a time; the next client waits in the listen queue
            // until this one is done.
            serveConnection(client);
            close(client);
        }
    }
}

void FakePortal::serveConnection(int client) {
    std::string raw;
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[65536];
    // Until the head is complete wanted is still 0, so the first condition keeps the loop going.
    // With headEnd at 23 and a Content-Length of 5, wanted becomes 23 + 4 + 5 = 32 bytes.
    while (headEnd == std::string::npos || raw.size() < wanted) {
        if (!waitReadable(client, 10000)) {
            return;
        }
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // A client that leaves before its request is whole is not recorded.
            return;
        }
        raw.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            wanted = headEnd + 4 + contentLength(parseRequest(raw, headEnd));
        }
    }
    RequestHook hook;
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(parseRequest(raw, headEnd));
        // Copied under the lock but called outside it: the hook may call answer() or requests(),
        // which take the same non-recursive mutex. The request is recorded first, so the hook can
        // already see it there.
        hook = hook_;
    }
    if (hook) {
        hook(parseRequest(raw, headEnd));
    }
    // Read after the hook, which can therefore still choose the mode for this request.
    switch (mode_.load()) {
        case Mode::drop:
            return;
        case Mode::stall:
            // Hold the connection without a word until the client gives up.
            while (waitReadable(client, 10000) && recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        case Mode::answer:
        case Mode::trickle:
            forward(client, raw, mode_.load() == Mode::trickle);
            return;
    }
}

void FakePortal::forward(int client, const std::string& request, bool trickle) {
    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(serverPort_);
    if (upstream < 0 || connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !sendAll(upstream, request.data(), request.size())) {
        close(upstream);
        return;
    }
    char buffer[65536];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Ten seconds without traffic from either side also ends the exchange.
        if (poll(fds, 3, 10000) <= 0 || (fds[2].revents & POLLIN) != 0) {
            break;
        }
        // The client closing after its reply ends the exchange (the server keeps alive).
        if (fds[0].revents != 0 && recv(client, buffer, sizeof buffer, 0) <= 0) {
            break;
        }
        if (fds[1].revents != 0) {
            // The reply is copied as it arrives, without looking for its end.
            const ssize_t got = recv(upstream, buffer, sizeof buffer, 0);
            if (got <= 0 || !(trickle ? trickleAll(client, buffer, static_cast<std::size_t>(got))
                                      : sendAll(client, buffer, static_cast<std::size_t>(got)))) {
                break;
            }
        }
    }
    close(upstream);
}

std::string closedPortUrl() {
    // Listening and closing again yields a port number that was free a moment ago.
    const int fd = listenOnLoopback();
    const int port = boundPort(fd);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}
