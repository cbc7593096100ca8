#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readings of DICOM value texts. Texts hold the value bytes as read (ISO-8859-1, one char per
// byte), so the no-break space is the single byte A0.
namespace ValueText {

// White space (space, tab, no-break space) removed from both ends; line breaks and NUL stay.
std::string_view trimmed(std::string_view text);

// White space, line breaks and NUL removed from both ends.
std::string_view trimmedAll(std::string_view text);

// The part before the first backslash, trimmed; the whole text trimmed when it holds none.
std::string_view firstValue(std::string_view text);

// The text as a floating-point number, read the way strtod reads it in the POSIX locale. The
// number must run to the end of the text or to a NUL; a text that starts with white space, a
// line break or NUL gives none.
std::optional<double> decimalNumber(std::string_view text);

// A decimal number truncated toward zero, when finite and within a signed 64-bit integer.
std::optional<std::int64_t> integerPart(std::string_view text);

// A base-10 integer with an optional leading sign and nothing else, within [minimum, maximum].
std::optional<std::int64_t> integer(std::string_view text, std::int64_t minimum, std::int64_t maximum);

}  // namespace ValueText
