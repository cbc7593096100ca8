#include "anonymizer/ReportLine.h"

std::string ReportLine::field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string ReportLine::line(std::initializer_list<std::string_view> values) {
    std::string text;
    bool first = true;
    for (const auto value : values) {
        if (!first) {
            text.push_back(',');
        }
        first = false;
        text += field(value);
    }
    text.push_back('\n');
    return text;
}
