#include "anonymizer/ReportLine.h"

namespace {

// U+FFFD in UTF-8: marks where a control character stood.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The value with every control character (C0, DEL and C1) replaced: many CSV readers refuse a NUL
// or stop at it, and so does the report window's accessible text.
std::string withoutControls(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        const bool c1 = byte == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(value[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            text += replacement;
            i += c1 ? 1 : 0;
        } else {
            text.push_back(value[i]);
        }
    }
    return text;
}

}  // namespace

std::string ReportLine::field(std::string_view value) {
    const std::string text = withoutControls(value);
    if (text.find_first_of(",\"") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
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
