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

TEST(Utf8, MostlyUtf8BytesKeepTheirSequencesAndReadTheRestAsLatin1) {
    EXPECT_EQ(utf8OrLatin1("/tmp/plain.dcm"), "/tmp/plain.dcm");
    EXPECT_EQ(utf8OrLatin1("/tmp/Zo\xC3\xAB/IM\xE9.dcm"), "/tmp/Zo\xC3\xAB/IM\xC3\xA9.dcm");
    // A sequence cut short is no sequence: each of its bytes is a character of its own.
    EXPECT_EQ(utf8OrLatin1("a\xE2\x82"), "a\xC3\xA2\xC2\x82");
    EXPECT_TRUE(isValidUtf8(utf8OrLatin1("\xFF\xC0\xAF\xED\xA0\x80")));
}

TEST(Utf8, FirstCharacterOutsidePrintableAsciiIsFoundWhole) {
    EXPECT_EQ(firstNonPrintableAscii("Zoe^Test 1-(x)~"), std::nullopt);
    EXPECT_EQ(firstNonPrintableAscii(""), std::nullopt);
    EXPECT_EQ(firstNonPrintableAscii("Zo\xC3\xAB^T\xC3\xA9st"), "\xC3\xAB");
    EXPECT_EQ(firstNonPrintableAscii("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(firstNonPrintableAscii("tab\there"), "\t");
    EXPECT_EQ(firstNonPrintableAscii("del\x7F"), "\x7F");
}

TEST(Utf8, AnInvisibleCharacterIsShownByItsCode) {
    const struct {
        std::string character;
        std::string shown;
    } cases[] = {
        {std::string(1, '\0'), "U+0000"},
        {"\t", "U+0009"},
        {"\x7F", "U+007F"},
        {"\xC2\x85", "U+0085"},
        {"\xC2\xA0", "U+00A0"},
        {"\xE2\x80\x8B", "U+200B"},
        {"\xEF\xBB\xBF", "U+FEFF"},
        {"\xF3\xA0\x80\x81", "U+E0001"},
        {"\xF4\x8F\xBF\xBF", "U+10FFFF"},
        // A byte that starts no sequence, read as ISO-8859-1.
        {"\x9B", "U+009B"},
        // Marks are drawn on the character before them: alone, in quotes, they sit on the quote.
        {"\xCC\x81", "U+0301"},
        {"\xE2\x83\x9D", "U+20DD"},
        {"\xE0\xA4\x83", "U+0903"},
        {"\xF3\xA0\x84\x80", "U+E0100"},
        // Visible characters stand as themselves.
        {"\\", "\\"},
        {"\xC3\xAB", "\xC3\xAB"},
        {"\xE6\x9D\xB1", "\xE6\x9D\xB1"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xE9", "\xC3\xA9"},
        // The letters on either side of the first run of marks.
        {"\xCB\xBF", "\xCB\xBF"},
        {"\xCD\xB0", "\xCD\xB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visibleCharacter(c.character), c.shown) << c.shown;
    }
}

}  // namespace
