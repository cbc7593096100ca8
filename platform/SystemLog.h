#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Writes one line to the system log (syslog), and to every live capture.
void systemLog(std::string_view line);

// While alive, collects the lines written with systemLog, from any thread.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();

    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    std::vector<std::string> lines() const;

private:
    friend void systemLog(std::string_view line);
    void append(std::string_view line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
