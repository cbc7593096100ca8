/*
 * Checks a new name or ID for characters the images cannot hold and tells the user about the first
 * one found. Both public methods go through check, which differs between them only in the alert's
 * wording: a typed text can be corrected, a portal's text needs its sender.
 */
#include "app/wizard/NewIdentityCharacters.h"

#include "anonymizer/PatientNaming.h"
#include "anonymizer/Utf8.h"
#include "platform/Alert.h"

namespace {

constexpr const char* allowedCharacters =
    "the letters A to Z and a to z, the digits 0 to 9, spaces and the punctuation marks of the ASCII set other "
    "than the backslash";

}  // namespace

bool NewIdentityCharacters::writable(const std::string& field, const std::string& text) {
    return check(field, text, false);
}

bool NewIdentityCharacters::writableFromPortal(const std::string& field, const std::string& text) {
    return check(field, text, true);
}

bool NewIdentityCharacters::check(const std::string& field, const std::string& text, bool fromPortal) {
    // Only the first bad character is reported, so a text with several can be refused again after
    // one is corrected.
    const auto character = PatientNaming::firstUnwritable(text);
    if (!character) {
        return true;
    }
    // A character nobody could see is named by its code, which needs no quotes.
    const std::string shown = visibleCharacter(*character);
    // If the visible form equals the character itself, it is quoted, as "é" would be; otherwise it
    // is a code such as U+0009 and stands bare.
    const std::string quoted = shown == utf8OrLatin1(*character) ? "\"" + shown + "\"" : shown;
    const std::string message = "The " + field + (fromPortal ? " that Orvane gave" : "") +
                                " holds a character that cannot be written into the images: " + quoted + ".";
    const std::string informativeText =
        fromPortal ? "Only " + std::string(allowedCharacters) + " can be written. Please contact Orvane."
                   : "Please use only " + std::string(allowedCharacters) + ".";
    showAlert(Alert{AlertStyle::critical, message, informativeText, {}});
    return false;
}
