#include "dicom/SpecificCharacterSet.h"

#include "dicom/ImgFile.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <vector>

// One graphic character set that code extensions designate into G0 or G1.
struct SpecificCharacterSet::GraphicSet {
    enum class Slot { g0, g1 };
    // How the value's bytes of one character are handed to the converter: as they are, with the
    // high bit set (the EUC form of a G0 set), or after EUC-JP's single shift 2 or 3.
    enum class Form { asIs, highBit, singleShift2, singleShift3 };

    std::string_view term;       // the defined term with code extensions
    std::string_view plainTerm;  // the defined term without them; empty for multi-byte sets
    std::string_view escape;     // the bytes after ESC that designate it
    Slot slot;
    std::size_t width;      // bytes per character in the value
    const char* converter;  // the iconv name; none for ASCII, which is taken as it stands
    Form form;

    std::size_t convertedWidth() const {
        return form == Form::singleShift2 || form == Form::singleShift3 ? width + 1 : width;
    }
};

namespace {

using GraphicSet = SpecificCharacterSet::GraphicSet;
using Slot = GraphicSet::Slot;
using Form = GraphicSet::Form;

// PS3.3 C.12.1.1.2, tables C.12-2 to C.12-5.
constexpr std::array<GraphicSet, 18> graphicSets{{
    {"ISO 2022 IR 6", "ISO_IR 6", "(B", Slot::g0, 1, nullptr, Form::asIs},
    {"ISO 2022 IR 100", "ISO_IR 100", "-A", Slot::g1, 1, "ISO-8859-1", Form::asIs},
    {"ISO 2022 IR 101", "ISO_IR 101", "-B", Slot::g1, 1, "ISO-8859-2", Form::asIs},
    {"ISO 2022 IR 109", "ISO_IR 109", "-C", Slot::g1, 1, "ISO-8859-3", Form::asIs},
    {"ISO 2022 IR 110", "ISO_IR 110", "-D", Slot::g1, 1, "ISO-8859-4", Form::asIs},
    {"ISO 2022 IR 144", "ISO_IR 144", "-L", Slot::g1, 1, "ISO-8859-5", Form::asIs},
    {"ISO 2022 IR 127", "ISO_IR 127", "-G", Slot::g1, 1, "ISO-8859-6", Form::asIs},
    {"ISO 2022 IR 126", "ISO_IR 126", "-F", Slot::g1, 1, "ISO-8859-7", Form::asIs},
    {"ISO 2022 IR 138", "ISO_IR 138", "-H", Slot::g1, 1, "ISO-8859-8", Form::asIs},
    {"ISO 2022 IR 148", "ISO_IR 148", "-M", Slot::g1, 1, "ISO-8859-9", Form::asIs},
    {"ISO 2022 IR 203", "ISO_IR 203", "-b", Slot::g1, 1, "ISO-8859-15", Form::asIs},
    {"ISO 2022 IR 166", "ISO_IR 166", "-T", Slot::g1, 1, "TIS-620", Form::asIs},
    // JIS X 0201: katakana in G1, romaji (with the yen sign and overline) in G0.
    {"ISO 2022 IR 13", "ISO_IR 13", ")I", Slot::g1, 1, "EUC-JP", Form::singleShift2},
    {"ISO 2022 IR 13", "ISO_IR 13", "(J", Slot::g0, 1, "JIS_C6220-1969-RO", Form::asIs},
    {"ISO 2022 IR 87", "", "$B", Slot::g0, 2, "EUC-JP", Form::highBit},
    {"ISO 2022 IR 159", "", "$(D", Slot::g0, 2, "EUC-JP", Form::singleShift3},
    {"ISO 2022 IR 149", "", "$)C", Slot::g1, 2, "EUC-KR", Form::asIs},
    {"ISO 2022 IR 58", "", "$)A", Slot::g1, 2, "GB2312", Form::asIs},
}};

const GraphicSet* const ascii = &graphicSets[0];

struct WholeSet {
    std::string_view term;
    const char* converter;
};

constexpr std::array<WholeSet, 3> wholeSets{{
    {"ISO_IR 192", "UTF-8"},
    {"GB18030", "GB18030"},
    {"GBK", "GBK"},
}};

constexpr char escapeByte = 0x1B;

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

void appendCodePoint(std::string& text, std::uint32_t point) {
    // The converters answer Unicode scalar values only; anything else could not be UTF-8.
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        point = 0xFFFD;
    }
    if (point < 0x80) {
        text.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (point >> 6)));
        text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

void appendLatin1(std::string& text, std::string_view bytes) {
    for (const char c : bytes) {
        appendCodePoint(text, static_cast<std::uint8_t>(c));
    }
}

// One iconv conversion into code points (UTF-32LE, whose encoder refuses anything that is not a
// scalar value).
class Converter {
public:
    explicit Converter(const char* from) : handle_(iconv_open("UTF-32LE", from)) {}
    ~Converter() {
        if (opened()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool opened() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Appends the text of the bytes up to the first that does not decode (or ends a character
    // cut short), and answers how many bytes that was.
    std::size_t convert(std::string_view bytes, std::string& text) {
        if (!opened()) {
            return 0;
        }
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // iconv's interface takes a non-const input pointer but never writes through it.
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::array<char, 1024> buffer;
        while (inLeft > 0) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            const auto produced = static_cast<std::size_t>(out - buffer.data());
            for (std::size_t k = 0; k + 4 <= produced; k += 4) {
                appendCodePoint(text, static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[k])) |
                                          static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[k + 1])) << 8 |
                                          static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[k + 2])) << 16 |
                                          static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer[k + 3])) << 24);
            }
            // Anything but a full buffer that was emptied stops at the byte that failed.
            if (result == static_cast<std::size_t>(-1) && (error != E2BIG || produced == 0)) {
                break;
            }
        }
        return bytes.size() - inLeft;
    }

private:
    iconv_t handle_;
};

// The converters one value needs, opened on first use: a converter is not shared between
// threads, and each value's decoding is its own.
class Converters {
public:
    Converter& of(const char* name) {
        for (auto& [opened, converter] : open_) {
            if (std::string_view(opened) == name) {
                return *converter;
            }
        }
        open_.emplace_back(name, std::make_unique<Converter>(name));
        return *open_.back().second;
    }

private:
    std::vector<std::pair<const char*, std::unique_ptr<Converter>>> open_;
};

// The bytes as the converter takes them, `width` value bytes to a character.
std::string converterForm(std::string_view bytes, const GraphicSet& set) {
    std::string converted;
    converted.reserve(bytes.size() / set.width * set.convertedWidth());
    for (std::size_t at = 0; at + set.width <= bytes.size(); at += set.width) {
        if (set.form == Form::singleShift2) {
            converted.push_back('\x8E');
        } else if (set.form == Form::singleShift3) {
            converted.push_back('\x8F');
        }
        for (std::size_t k = 0; k < set.width; ++k) {
            const char c = bytes[at + k];
            converted.push_back(set.form == Form::asIs || set.form == Form::singleShift2
                                    ? c
                                    : static_cast<char>(static_cast<std::uint8_t>(c) | 0x80));
        }
    }
    return converted;
}

// Bytes of a set whose characters take the same number of bytes, run by run; a character that
// does not decode is read as ISO-8859-1, byte by byte.
void appendCharacters(std::string& text, std::string_view bytes, const GraphicSet& set, Converters& converters) {
    if (set.converter == nullptr) {
        appendLatin1(text, bytes);
        return;
    }
    Converter& converter = converters.of(set.converter);
    const std::string converted = converterForm(bytes, set);
    const std::size_t convertedWidth = set.convertedWidth();
    std::size_t character = 0;
    const std::size_t characters = bytes.size() / set.width;
    while (character < characters) {
        const std::size_t done =
            converter.convert(std::string_view(converted).substr(character * convertedWidth), text) / convertedWidth;
        character += done;
        if (character < characters) {
            appendLatin1(text, bytes.substr(character * set.width, set.width));
            ++character;
        }
    }
}

// A whole value in one converter; each byte that does not decode is read as ISO-8859-1.
std::string decodeWhole(std::string_view bytes, const char* converterName) {
    Converter converter(converterName);
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        at += converter.convert(bytes.substr(at), text);
        if (at < bytes.size()) {
            appendLatin1(text, bytes.substr(at, 1));
            ++at;
        }
    }
    return text;
}

// The set an escape sequence at the start of `afterEscape` designates, or none.
const GraphicSet* designated(std::string_view afterEscape) {
    for (const auto& set : graphicSets) {
        if (afterEscape.starts_with(set.escape)) {
            return &set;
        }
    }
    return nullptr;
}

std::string_view trimmedTerm(std::string_view term) {
    while (!term.empty() && (term.front() == ' ' || term.front() == '\0')) {
        term.remove_prefix(1);
    }
    while (!term.empty() && (term.back() == ' ' || term.back() == '\0')) {
        term.remove_suffix(1);
    }
    return term;
}

bool isPairByte(std::uint8_t byte, std::uint8_t low) {
    return byte >= low && byte <= low + 0x5D;
}

// The value bytes of one character: its set (none for a byte read as ISO-8859-1) and length.
struct Character {
    const GraphicSet* set;
    std::size_t length;
};

struct Designation {
    const GraphicSet* g0;
    const GraphicSet* g1;
};

}  // namespace

SpecificCharacterSet::SpecificCharacterSet() : SpecificCharacterSet(std::string_view()) {}

SpecificCharacterSet::SpecificCharacterSet(std::string_view value) {
    std::vector<std::string_view> terms;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find('\\', start);
        terms.push_back(trimmedTerm(value.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    const std::string_view first = terms.front();
    for (const auto& set : wholeSets) {
        if (first == set.term) {
            kind_ = Kind::whole;
            wholeSet_ = set.converter;
            return;
        }
    }
    initialG0_ = ascii;
    if (!first.empty()) {
        bool known = false;
        for (const auto& set : graphicSets) {
            if (first != set.term && first != set.plainTerm) {
                continue;
            }
            known = true;
            // A multi-byte G0 set cannot be the default one; ASCII stays in G0 then.
            if (set.slot == Slot::g1) {
                initialG1_ = &set;
            } else if (set.width == 1) {
                initialG0_ = &set;
            }
        }
        if (!known) {
            kind_ = Kind::unknown;
            return;
        }
    }
    codeExtensions_ = terms.size() > 1 || first.starts_with("ISO 2022");
}

SpecificCharacterSet SpecificCharacterSet::of(const ImgFile& file) {
    const TagInfo* record = file.findTag(tagNumber(0x0008, 0x0005));
    return record && record->stringValue ? SpecificCharacterSet(*record->stringValue) : SpecificCharacterSet();
}

std::string SpecificCharacterSet::latin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    appendLatin1(text, bytes);
    return text;
}

std::string SpecificCharacterSet::decode(std::string_view bytes, std::uint16_t vr) const {
    // PS3.5 6.1.2.5.3: the delimiters before which the value's first set is active again.
    std::string_view delimiters;
    if (vr == vrCodeOf("PN")) {
        delimiters = "\\^=";
    } else if (vr == vrCodeOf("SH") || vr == vrCodeOf("LO") || vr == vrCodeOf("UC")) {
        delimiters = "\\";
    } else if (vr != vrCodeOf("ST") && vr != vrCodeOf("LT") && vr != vrCodeOf("UT")) {
        return latin1(bytes);
    }
    switch (kind_) {
    case Kind::unknown:
        return latin1(bytes);
    case Kind::whole:
        // These sets keep ASCII as it stands; most values are only that.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
            return std::string(bytes);
        }
        return decodeWhole(bytes, wholeSet_);
    case Kind::graphic:
        break;
    }
    return decodeGraphic(bytes, delimiters);
}

std::string SpecificCharacterSet::decodeGraphic(std::string_view bytes, std::string_view delimiters) const {
    const Designation initial{initialG0_, initialG1_};
    Designation current = initial;
    // The character that starts at `at` under the sets in force, which a control character or
    // a delimiter puts back to the initial ones first.
    const auto characterAt = [&](std::size_t at) -> Character {
        const std::uint8_t byte = byteAt(bytes, at);
        const bool pairFollows = at + 1 < bytes.size();
        if (byte >= 0x80) {
            if (current.g1 == nullptr || current.g1->width == 1) {
                return {current.g1, 1};
            }
            const bool pair = isPairByte(byte, 0xA1) && pairFollows && isPairByte(byteAt(bytes, at + 1), 0xA1);
            return {pair ? current.g1 : nullptr, pair ? 2u : 1u};
        }
        // In a two-byte G0 set the delimiters' bytes are halves of characters.
        if (current.g0->width == 2 && byte >= 0x20) {
            const bool pair = isPairByte(byte, 0x21) && pairFollows && isPairByte(byteAt(bytes, at + 1), 0x21);
            return {pair ? current.g0 : nullptr, pair ? 2u : 1u};
        }
        const bool control = byte < 0x20 && byte != escapeByte;
        if (control || delimiters.find(static_cast<char>(byte)) != std::string_view::npos) {
            current = initial;
        }
        return {current.g0, 1};
    };

    std::string text;
    text.reserve(bytes.size());
    Converters converters;
    // Characters of one set are decoded together, in runs.
    const GraphicSet* runSet = nullptr;
    std::size_t runStart = 0;
    std::size_t at = 0;
    const auto endRun = [&] {
        if (at > runStart) {
            appendCharacters(text, bytes.substr(runStart, at - runStart), runSet ? *runSet : *ascii, converters);
        }
        runStart = at;
    };
    while (at < bytes.size()) {
        if (codeExtensions_ && bytes[at] == escapeByte) {
            if (const GraphicSet* set = designated(bytes.substr(at + 1))) {
                endRun();
                (set->slot == Slot::g0 ? current.g0 : current.g1) = set;
                at += 1 + set->escape.size();
                runStart = at;
                continue;
            }
        }
        const Character character = characterAt(at);
        if (character.set == nullptr) {
            // Read as ISO-8859-1: ends any run, and is a run of its own.
            endRun();
            appendLatin1(text, bytes.substr(at, character.length));
            at += character.length;
            runStart = at;
            continue;
        }
        if (character.set != runSet) {
            endRun();
            runSet = character.set;
        }
        at += character.length;
    }
    endRun();
    return text;
}
