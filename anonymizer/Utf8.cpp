/*
 * Validates and converts text whose bytes may be UTF-8 or ISO-8859-1, and finds and displays
 * characters outside printable ASCII. Except in latin1ToUtf8, which converts byte by byte,
 * sequences are measured by wellFormedLength; on its 0 the caller rejects the text or takes a
 * single byte. firstNonPrintableAscii returns a character in its original bytes, a form that
 * visibleCharacter accepts and turns into readable text.
 */
#include "anonymizer/Utf8.h"

#include "anonymizer/CombiningMarks.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Length of the sequence that starts with `lead`, 0 if no sequence starts so;
// `low`/`high` bound the second byte (Unicode 15, table 3-7).
std::size_t sequenceLength(std::uint8_t lead, std::uint8_t& low, std::uint8_t& high) {
    low = 0x80;
    high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to 0, as do
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate, U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 0;
}

// The length of the well-formed sequence at `at`, 0 when none starts there.
std::size_t wellFormedLength(std::string_view bytes, std::size_t at) {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    const std::size_t length = sequenceLength(static_cast<std::uint8_t>(bytes[at]), low, high);
    // Tested before any later byte is read, so a sequence cut off at the end of the text counts as
    // malformed.
    if (length == 0 || length > bytes.size() - at) {
        return 0;
    }
    if (length > 1) {
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        if (second < low || second > high) {
            return 0;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!isContinuation(static_cast<std::uint8_t>(bytes[at + k]))) {
                return 0;
            }
        }
    }
    return length;
}

// E9 becomes C3 A9: its top two bits, 11, go into the first byte and its low six, 101001, into the
// second.
void appendLatin1(std::string& text, char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
        text.push_back(c);
        return;
    }
    // U+0080 to U+00FF take two bytes: 110000xx 10xxxxxx.
    text.push_back(static_cast<char>(0xC0U | (byte >> 6U)));
    text.push_back(static_cast<char>(0x80U | (byte & 0x3FU)));
}

// The code point of the character at the start of `character`: a well-formed sequence decoded,
// anything else its first byte read as ISO-8859-1.
std::uint32_t firstCodePoint(std::string_view character) {
    const std::size_t length = character.empty() ? 0 : wellFormedLength(character, 0);
    if (length == 0) {
        return character.empty() ? 0 : static_cast<std::uint8_t>(character[0]);
    }
    // Indexed by sequence length, to keep the payload bits of the lead byte. E2 82 AC starts as 2,
    // then grows to 0x82 and 0x20AC as each later byte adds six bits.
    static constexpr std::uint8_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t point = static_cast<std::uint8_t>(character[0]) & leadMask[length];
    for (std::size_t k = 1; k < length; ++k) {
        point = (point << 6U) | (static_cast<std::uint8_t>(character[k]) & 0x3FU);
    }
    return point;
}

// Characters a reader does not see as themselves: controls, spaces other than U+0020, format and
// other default-ignorable characters, private-use and noncharacters.
bool isInvisible(std::uint32_t point) {
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD},   {0x034F, 0x034F},    {0x061C, 0x061C}, {0x115F, 0x1160},
        {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},    {0x2028, 0x202F}, {0x205F, 0x206F},
        {0x3000, 0x3000}, {0x3164, 0x3164}, {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    // The last two code points of every plane are noncharacters; the mask drops the plane and the
    // lowest bit, so 0x1FFFE and 0x1FFFF both match.
    if ((point & 0xFFFEU) == 0xFFFEU) {
        return true;
    }
    for (const auto& range : ranges) {
        if (point >= range.first && point <= range.last) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = wellFormedLength(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        appendLatin1(text, c);
    }
    return text;
}

std::string utf8OrLatin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = wellFormedLength(bytes, i);
        if (length == 0) {
            appendLatin1(text, bytes[i]);
            // Only one byte is consumed, so a valid sequence right after a stray byte is still
            // kept whole.
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

std::optional<std::string> firstNonPrintableAscii(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            ++i;
            continue;
        }
        const std::size_t length = wellFormedLength(text, i);
        return std::string(text.substr(i, length == 0 ? 1 : length));
    }
    return std::nullopt;
}

std::string visibleCharacter(std::string_view character) {
    const std::uint32_t point = firstCodePoint(character);
    if (!isInvisible(point) && !isCombiningMark(point)) {
        return utf8OrLatin1(character);
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string digits;
    // Pads to four digits, so a line feed gives U+000A and an empty character, read as point 0,
    // gives U+0000; larger points take as many digits as they need.
    for (std::uint32_t rest = point; rest != 0 || digits.size() < 4; rest >>= 4U) {
        digits.insert(digits.begin(), hex[rest & 0xFU]);
    }
    return "U+" + digits;
}
