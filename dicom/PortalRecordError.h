#pragma once

#include <stdexcept>
#include <string>

// A portal record that does not decode. The whole reply is rejected with it.
class PortalRecordError : public std::runtime_error {
public:
    explicit PortalRecordError(const std::string& what) : std::runtime_error(what) {}
};
