#pragma once

#include <string>
#include <string_view>

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The UTF-8 text of bytes read as ISO-8859-1, one character per byte, as the application reads
// the texts of DICOM files.
std::string latin1ToUtf8(std::string_view bytes);
