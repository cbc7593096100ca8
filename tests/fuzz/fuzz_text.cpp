// Feeds arbitrary value bytes to the text decoding under each kind of character set. Beyond the
// sanitizers' checks it asserts that the text is well-formed UTF-8 (the report and the folder
// names rely on it) and that no run of bytes is lost: a character takes at most four bytes, and
// so does an escape sequence that switches sets.
#include "anonymizer/Utf8.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/VRCode.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<std::uint8_t>(c) & 0xC0U) != 0x80U;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<SpecificCharacterSet, 10> sets = {
        SpecificCharacterSet(""),
        SpecificCharacterSet("ISO_IR 192"),
        SpecificCharacterSet("GB18030"),
        SpecificCharacterSet("GBK"),
        SpecificCharacterSet("ISO_IR 144"),
        SpecificCharacterSet("ISO_IR 13"),
        SpecificCharacterSet("\\ISO 2022 IR 87\\ISO 2022 IR 159"),
        SpecificCharacterSet("ISO 2022 IR 13\\ISO 2022 IR 87"),
        SpecificCharacterSet("ISO 2022 IR 100\\ISO 2022 IR 149\\ISO 2022 IR 58\\ISO 2022 IR 166"),
        SpecificCharacterSet("ISO_IR 999"),
    };
    static const std::array<std::uint16_t, 4> vrs = {vrCodeOf("PN"), vrCodeOf("LO"), vrCodeOf("LT"),
                                                     vrCodeOf("CS")};
    if (size < 1) {
        return 0;
    }
    const SpecificCharacterSet& set = sets[data[0] % sets.size()];
    const std::uint16_t vr = vrs[(data[0] / sets.size()) % vrs.size()];
    const std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = set.decode(value, vr);
    check(isValidUtf8(text));
    std::size_t escapes = 0;
    for (const char c : value) {
        escapes += c == '\x1B';
    }
    check(4 * (characters(text) + escapes) >= value.size());
    return 0;
}
