#pragma once

#include <string>

// What a new patient name or ID may hold: the files keep their own Specific Character Set
// (absent or a single-byte set), under which only printable ASCII reads back as typed, and the
// backslash would split the value in two.
class NewIdentityCharacters {
public:
    NewIdentityCharacters() = delete;

    // True when the typed text (UTF-8) holds only printable ASCII other than the backslash;
    // otherwise a critical alert names the field (e.g. "New Patient Name"), the first character
    // it cannot take (a character one cannot see by its code, "U+0009") and the characters it
    // may hold.
    static bool writable(const std::string& field, const std::string& text);
    // The same for a text the portal gave, which the user cannot change: the alert says so.
    static bool writableFromPortal(const std::string& field, const std::string& text);

private:
    static bool check(const std::string& field, const std::string& text, bool fromPortal);
};
