/*
 * Trims and parses value texts without exceptions: a text that does not fit gives an empty
 * optional. The trimming functions return views into the caller's text, so that text must outlive
 * them. integerPart builds on decimalNumber, while integer parses digits directly and so loses no
 * precision through a double.
 */
#include "dicom/ValueText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ValueText {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\xA0';
}

bool isWhiteSpaceOrBreakOrNul(char c) {
    return isWhiteSpace(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x85' || c == '\0';
}

template <typename Predicate>
std::string_view strip(std::string_view text, Predicate strip) {
    while (!text.empty() && strip(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && strip(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The program may run under a user locale with a decimal comma; values are always POSIX.
locale_t posixLocale() {
    // Created once on first use and kept for the life of the process, since every number parse
    // needs it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    return strip(text, isWhiteSpace);
}

std::string_view trimmedAll(std::string_view text) {
    return strip(text, isWhiteSpaceOrBreakOrNul);
}

std::string_view firstValue(std::string_view text) {
    // Without a backslash find gives npos, and substr then takes the whole text. "12 \8" gives
    // "12".
    return trimmed(text.substr(0, text.find('\\')));
}

std::optional<double> decimalNumber(std::string_view text) {
    // strtod would skip leading white space itself, so it is refused beforehand.
    if (text.empty() || isWhiteSpaceOrBreakOrNul(text.front()) || text.front() == '\v' || text.front() == '\f') {
        return std::nullopt;
    }
    // strtod needs a terminated string and stops at the first NUL anyway.
    const std::string terminated(text.substr(0, text.find('\0')));
    char* stop = nullptr;
    const double number = strtod_l(terminated.c_str(), &stop, posixLocale());
    // Trailing blanks fail here: "1.5 " stops at the space, so callers trim first.
    if (stop == terminated.c_str() || *stop != '\0') {
        return std::nullopt;
    }
    return number;
}

std::optional<std::int64_t> integerPart(std::string_view text) {
    const auto number = decimalNumber(text);
    // strtod also accepts "inf" and "nan", which have no integer part.
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable; every double below it and at or above -2^63 fits.
    constexpr double limit = 9223372036854775808.0;
    if (truncated < -limit || truncated >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

std::optional<std::int64_t> integer(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
    // from_chars takes a minus but no plus, so the plus is removed here; "+-5" must be refused or
    // it would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size()) {
        return std::nullopt;
    }
    if (value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

}  // namespace ValueText
