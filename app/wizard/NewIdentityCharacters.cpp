#include "app/wizard/NewIdentityCharacters.h"

#include "anonymizer/Utf8.h"
#include "platform/Alert.h"

namespace {

constexpr const char* allowedCharacters =
    "the letters A to Z and a to z, the digits 0 to 9, spaces and the punctuation marks of the ASCII set";

}  // namespace

bool NewIdentityCharacters::writable(const std::string& field, const std::string& text) {
    return check(field, text, false);
}

bool NewIdentityCharacters::writableFromPortal(const std::string& field, const std::string& text) {
    return check(field, text, true);
}

bool NewIdentityCharacters::check(const std::string& field, const std::string& text, bool fromPortal) {
    const auto character = firstNonPrintableAscii(text);
    if (!character) {
        return true;
    }
    const std::string message = "The " + field + (fromPortal ? " that Orvane gave" : "") +
                                " holds a character that cannot be written into the images: \"" +
                                utf8OrLatin1(*character) + "\".";
    const std::string informativeText =
        fromPortal ? "Only " + std::string(allowedCharacters) + " can be written. Please contact Orvane."
                   : "Please use only " + std::string(allowedCharacters) + ".";
    showAlert(Alert{AlertStyle::critical, message, informativeText, {}});
    return false;
}
