#pragma once

#include <optional>
#include <string>
#include <string_view>

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The UTF-8 text of bytes read as ISO-8859-1, one character per byte, as the application reads
// the texts of DICOM files.
std::string latin1ToUtf8(std::string_view bytes);

// The UTF-8 text of bytes that are mostly UTF-8, such as a path: every well-formed sequence is
// kept, and every byte that starts none is read as ISO-8859-1.
std::string utf8OrLatin1(std::string_view bytes);

// The first character of UTF-8 text that is not printable ASCII (a letter, a digit, the space
// or a punctuation mark of U+0020 to U+007E), as it stands in the text; absent when there is none.
std::optional<std::string> firstNonPrintableAscii(std::string_view text);

// One character (a UTF-8 sequence, or a single byte read as ISO-8859-1) as a message can show it:
// itself when it can be seen on its own, else its code point: "U+0000" for a NUL, "U+0009" for a
// tab, "U+0301" for a combining acute accent (which would sit on whatever precedes it), so that
// no control byte reaches a report line or an alert and every character shown can be read.
std::string visibleCharacter(std::string_view character);
