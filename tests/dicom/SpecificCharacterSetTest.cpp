/*
 * Checks how the bytes of DICOM text values become UTF-8 under the character set a file names. A
 * SpecificCharacterSet is built from the raw attribute value, whose terms are separated by
 * backslashes, and decode() also needs the value's VR, which decides whether the set applies at
 * all and which characters bring the first set back. Input that cannot be decoded raises no error:
 * it is read as one character per byte. Most checks are tables of cases passed through
 * expectEachDecoded.
 */
#include "dicom/SpecificCharacterSet.h"

#include "dicom/ImgFile.h"
#include "dicom/VRCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These three differ in their delimiters: PN has '^' and '=', LO has only the backslash between
// values, and in LT a backslash is ordinary text.
const std::uint16_t PN = vrCodeOf("PN");
const std::uint16_t LO = vrCodeOf("LO");
const std::uint16_t LT = vrCodeOf("LT");

// The set is given as the attribute's raw value, so a leading backslash means an empty first term,
// the default repertoire, followed by sets reached through escape sequences.
struct Case {
    const char* what;
    std::string set;
    std::uint16_t vr;
    std::string bytes;
    std::string text;
};

// Each case builds its own decoder, so no escape state can carry over from one to the next.
void expectEachDecoded(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(SpecificCharacterSet(c.set).decode(c.bytes, c.vr), c.text) << c.what;
    }
}

}  // namespace

TEST(SpecificCharacterSet, DecodesEachSetOfTheStandardsList) {
    // In the IR 87 case, ESC $ B switches to two-byte characters, the bytes 3B 33 (";3") give
    // U+5C71, and ESC ( B returns to ASCII. The IR 149 and IR 58 cases use bytes with the high bit
    // set, so ASCII stays readable beside them, and they repeat the escape after '^' because the
    // delimiter has dropped the designation. The trailing space in "ISO_IR 100 " is padding and
    // must not make the term unknown.
    const std::vector<Case> cases = {
        {"no set: ISO-8859-1", "", PN, "M\xFCller^J\xFCrgen", "M\u00FCller^J\u00FCrgen"},
        {"ASCII unchanged, pad kept", "ISO_IR 192", PN, "DOE^JOHN ", "DOE^JOHN "},
        {"ISO_IR 100", "ISO_IR 100 ", PN, "M\xFCller^J\xFCrgen", "M\u00FCller^J\u00FCrgen"},
        {"ISO_IR 192", "ISO_IR 192", PN, "M\xC3\xBCller^J\xC3\xBCrgen", "M\u00FCller^J\u00FCrgen"},
        {"ISO_IR 101", "ISO_IR 101", PN, "Wa\xB3\xEAsa", "Wa\u0142\u0119sa"},
        {"ISO_IR 144", "ISO_IR 144", PN, "\xBB\xEE\xDA\xE1\xD5\xDC\xD1\xE3\xE0\xD3",
         "\u041B\u044E\u043A\u0441\u0435\u043C\u0431\u0443\u0440\u0433"},
        {"ISO_IR 126", "ISO_IR 126", PN, "\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2",
         "\u0394\u03B9\u03BF\u03BD\u03C5\u03C3\u03B9\u03BF\u03C2"},
        {"ISO_IR 203: the euro sign", "ISO_IR 203", LO, "\xA4", "\u20AC"},
        {"ISO_IR 13: katakana, and romaji's yen sign and overline", "ISO_IR 13", PN,
         "\xD4\xCF\xC0\xDE^yen\\x~", "\uFF94\uFF8F\uFF80\uFF9E^yen\u00A5x\u203E"},
        // GB18030 and GBK: the second byte of a character may be a delimiter's byte.
        {"GB18030", "GB18030", PN, "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\x96|", "Wang^XiaoDong=\u738B^\u5C0F\u6771"},
        {"GBK, a second byte 5C and 5E", "GBK", PN, "\x81\\^\x81^", "\u4E57^\u4E5B"},
        // PS3.5 H.3.1 and I.2: the sets switched by escape sequences, back at each delimiter.
        {"ISO 2022 IR 87", "\\ISO 2022 IR 87", PN,
         "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B",
         "Yamada^Tarou=\u5C71\u7530^\u592A\u90CE=\u3084\u307E\u3060^\u305F\u308D\u3046"},
        {"ISO 2022 IR 149", "\\ISO 2022 IR 149", PN,
         "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF",
         "Hong^Gildong=\u6D2A^\u5409\u6D1E=\uD64D^\uAE38\uB3D9"},
        {"ISO 2022 IR 58", "\\ISO 2022 IR 58", PN, "Zhang^XiaoDong=\x1B$)A\xD5\xC5^\x1B$)A\xD0\xA1\xB6\xAB",
         "Zhang^XiaoDong=\u5F20^\u5C0F\u4E1C"},
        {"ISO 2022 IR 159", "\\ISO 2022 IR 159", LO, "\x1B$(D\x30\x21\x1B(B", "\u4E02"},
        // In a two-byte set a delimiter's byte is half of a character.
        {"IR 87 character with a byte 5E", "\\ISO 2022 IR 87", PN, "\x1B$B;3ED^!\x1B(B", "\u5C71\u7530\u6CBA"},
        {"a G1 set designated by escape", "ISO 2022 IR 100\\ISO 2022 IR 144", LO, "\xE9\x1B-L\xBB\x1B-A\xE9",
         "\u00E9\u041B\u00E9"},
    };
    expectEachDecoded(cases);
}

TEST(SpecificCharacterSet, TheFirstSetIsBackAtEachDelimiterOfTheVR) {
    // ESC - L makes the Cyrillic set active for high bytes, where 0xBB is U+041B. Which of the two
    // readings the second 0xBB gets shows whether the character before it caused a reset.
    const SpecificCharacterSet cyrillic("\\ISO 2022 IR 144");
    // PN's '^' and '=', every multi-valued VR's '\', and control characters reset the sets; a
    // byte 0xBB read after the reset has no G1 set and is read as ISO-8859-1.
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB^\xBB", PN), "\u041B^\u00BB");
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB=\xBB", PN), "\u041B=\u00BB");
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB\\\xBB", LO), "\u041B\\\u00BB");
    // '^' is no delimiter in LO, so the Cyrillic set stays active.
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB^\xBB", LO), "\u041B^\u041B");
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB\\\xBB", LT), "\u041B\\\u041B");
    // A line end resets the sets even in LT, where the backslash above does not.
    EXPECT_EQ(cyrillic.decode("\x1B-L\xBB\r\n\xBB", LT), "\u041B\r\n\u00BB");
    // A reset in a two-byte G0 set: a line end brings ASCII back.
    EXPECT_EQ(SpecificCharacterSet("\\ISO 2022 IR 87").decode("\x1B$B;3\nAB", LT), "\u5C71\nAB");
}

TEST(SpecificCharacterSet, BytesTheSetCannotDecodeAreReadOneCharacterPerByte) {
    // For the sets with escape sequences the fallback covers only what fails: "\x1B$B;3E" still
    // gives U+5C71 for the complete pair, and the left-over E is read alone. If the first term is
    // unknown, a known second term does not help, and its escape sequences come back as plain
    // bytes. The invalid UTF-8 sequences stand for U+110000, the surrogate U+D800 and a two-byte
    // form of '/'.
    const std::vector<Case> cases = {
        {"unknown set", "ISO_IR 999", PN, "M\xFCller\xC3\xBC", "M\u00FCller\u00C3\u00BC"},
        {"unknown first of two terms", "ISO 2022 IR 999\\ISO 2022 IR 87", PN, "\x1B$B;3", "\x1B$B;3"},
        {"Latin-1 bytes under UTF-8", "ISO_IR 192", PN, "M\xFCller^J\xFCrgen", "M\u00FCller^J\u00FCrgen"},
        {"UTF-8 cut short at the end", "ISO_IR 192", PN, "ab\xE5\xB1", "ab\u00E5\u00B1"},
        {"UTF-8 beyond U+10FFFF, surrogate, overlong", "ISO_IR 192", PN, "\xF4\x90\x80\x80|\xED\xA0\x80|\xC0\xAF",
         "\u00F4\u0090\u0080\u0080|\u00ED\u00A0\u0080|\u00C0\u00AF"},
        {"GB18030 lead byte at the end", "GB18030", PN, "a\x81", "a\u0081"},
        {"byte ISO-8859-3 leaves undefined", "ISO_IR 109", LO, "\xA5", "\u00A5"},
        {"byte after a lone ESC", "\\ISO 2022 IR 87", PN, "a\x1B", "a\x1B"},
        {"escape sequence cut at the end", "\\ISO 2022 IR 87", PN, "a\x1B$", "a\x1B$"},
        {"unknown escape sequence", "\\ISO 2022 IR 87", PN, "a\x1B$Zb", "a\x1B$Zb"},
        {"two-byte character cut at the end", "\\ISO 2022 IR 87", PN, "\x1B$B;3E", "\u5C71E"},
        {"two-byte set, unassigned character", "\\ISO 2022 IR 87", PN, "\x1B$B\x7E\x7E", "~~"},
        {"G1 two-byte set, lone byte", "\\ISO 2022 IR 149", PN, "\x1B$)C\xB1", "\u00B1"},
        {"no G1 set", "\\ISO 2022 IR 87", PN, "\xE9", "\u00E9"},
        {"a single-byte set ignores escapes", "ISO_IR 144", PN, "\x1B$B;3", "\x1B$B;3"},
    };
    expectEachDecoded(cases);
}

TEST(SpecificCharacterSet, ValuesOfOtherVRsAreReadOneCharacterPerByte) {
    const SpecificCharacterSet utf8("ISO_IR 192");
    // The set applies to SH, LO, ST, LT, PN, UC and UT only; a US value's bytes are a number.
    EXPECT_EQ(utf8.decode("\xC3\xBC", vrCodeOf("CS")), "\u00C3\u00BC");
    // The length is given because the literal starts with a zero byte, which would otherwise end
    // the string at once.
    EXPECT_EQ(utf8.decode(std::string("\x00\x02", 2), vrCodeOf("US")), std::string("\x00\u0002", 2));
    for (const char* vr : {"SH", "LO", "ST", "LT", "PN", "UC", "UT"}) {
        EXPECT_EQ(utf8.decode("\xC3\xBC", vrCodeOf({vr[0], vr[1], '\0'})), "\u00FC") << vr;
    }
}

TEST(SpecificCharacterSet, AFileSaysItsSetInItsTopLevelElement) {
    ImgFile file;
    // A file without the element is read as ISO-8859-1, so the two bytes of the UTF-8 u-umlaut
    // come out as two characters.
    EXPECT_EQ(SpecificCharacterSet::of(file).decode("M\xC3\xBC", PN), "M\u00C3\u00BC");
    TagInfo set(0x0008, 0x0005, 0, 0, 0, 0, 10, 18);
    // Set before push_back, which stores a copy of the record.
    set.stringValue = "ISO_IR 192";
    file.tagList.push_back(set);
    EXPECT_EQ(SpecificCharacterSet::of(file).decode("M\xC3\xBC", PN), "M\u00FC");
}
