#include "anonymizer/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, AcceptsWellFormedTextAndRefusesEveryMalformedSequence) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII=7", true},
        {"p\xc3\xa4sswort", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xef\xbf\xbf", true},
        {"\xc3", false},              // truncated at the end
        {"\xc3\x28", false},          // continuation missing
        {"\x80", false},              // lone continuation
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"ok\xe2\x82", false},  // truncated three-byte sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, Latin1BytesBecomeTheirOwnCharacters) {
    EXPECT_EQ(latin1ToUtf8(""), "");
    EXPECT_EQ(latin1ToUtf8("DOE^JOHN"), "DOE^JOHN");
    EXPECT_EQ(latin1ToUtf8("M\xDCLLER^J\xD6RG"), "M\xC3\x9CLLER^J\xC3\x96RG");
    // The ends of the upper half, and a NUL kept.
    EXPECT_EQ(latin1ToUtf8(std::string("\x80\xFF\0", 3)), std::string("\xC2\x80\xC3\xBF\0", 5));
}

}  // namespace
