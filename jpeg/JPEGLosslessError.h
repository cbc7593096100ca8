#pragma once

#include <stdexcept>
#include <string>

// Common base of the decoder's error types. Each segment reader and the decoder throw their
// own type, all with the single case IOException; callers catch this base and treat them alike.
class JPEGLosslessError : public std::runtime_error {
public:
    enum class Case { IOException };

    explicit JPEGLosslessError(const std::string& detail) : std::runtime_error(detail) {}

    Case errorCase() const { return Case::IOException; }
};
