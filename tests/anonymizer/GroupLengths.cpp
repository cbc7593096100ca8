/*
 * Checks a DICOM file's group lengths by parsing the file independently and counting bytes. Walker
 * goes front to back, since the transfer syntax found in group 0002 decides how the later elements
 * are decoded, and returns where each top-level element ends. groupLengthsOf turns those ends into
 * byte counts, and expectGroupLengthsHold compares them with the stated values. A malformed file
 * surfaces as a std::runtime_error, which the last step turns into a test failure.
 */
#include "GroupLengths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// Where one element lies; its group decides which group length counts it.
struct Element {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    // One past the element's last byte, so also where the next element starts.
    std::size_t end = 0;
    std::optional<std::uint32_t> groupLength;
};

// Marks a value without a byte count: it runs until a delimiter item closes it.
constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;

// Holds the encoding found so far, so a walker is meant for one pass from the start of the file.
class Walker {
public:
    explicit Walker(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::vector<Element> topLevel() {
        std::size_t at = 0;
        // A 128-byte preamble and the four letters come first in a Part 10 file; without them the
        // walk starts at byte 0.
        if (bytes_.size() >= 132 && std::string_view(reinterpret_cast<const char*>(&bytes_[128]), 4) == "DICM") {
            at = 132;
        }
        std::vector<Element> elements;
        while (at < bytes_.size()) {
            const Element element = next(at, 0);
            elements.push_back(element);
            at = element.end;
        }
        return elements;
    }

private:
    std::uint32_t number(std::size_t at, std::size_t size, bool bigEndian) const {
        need(at, size);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Little endian takes the last byte first: 10 00 gives 0x0010, while big endian reads
            // the same bytes as 0x1000.
            const std::size_t from = bigEndian ? at + i : at + size - 1 - i;
            value = (value << 8) | bytes_[from];
        }
        return value;
    }

    void need(std::size_t at, std::size_t size) const {
        // Comparing the remainder instead of at + size avoids overflow with huge lengths; the
        // first test keeps the subtraction from wrapping.
        if (at > bytes_.size() || bytes_.size() - at < size) {
            throw std::runtime_error("an element runs past the end of the file at byte " + std::to_string(at));
        }
    }

    // The data set's encoding follows from the transfer syntax once the meta
    // group has been read; the meta group itself is explicit little endian.
    void noteTransferSyntax(std::size_t valueAt, std::uint32_t length) {
        std::string uid(reinterpret_cast<const char*>(&bytes_[valueAt]), length);
        // UIDs are padded to even length, and the pad would defeat the comparisons below.
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) {
            uid.pop_back();
        }
        // Any other UID leaves both flags false, which means explicit VR little endian.
        implicitVR_ = uid == "1.2.840.10008.1.2";
        bigEndian_ = uid == "1.2.840.10008.1.2.2";
    }

    Element next(std::size_t at, int depth) {
        // The group is read as little endian first, because the meta group keeps that order
        // whatever the data set uses.
        const bool meta = number(at, 2, false) == 0x0002;
        const bool bigEndian = bigEndian_ && !meta;
        Element element;
        element.group = static_cast<std::uint16_t>(number(at, 2, bigEndian));
        element.element = static_cast<std::uint16_t>(number(at + 2, 2, bigEndian));
        std::uint32_t length = 0;
        std::size_t valueAt = 0;
        bool sequence = false;
        const bool delimiter = element.group == 0xFFFE;
        // Items and delimiters carry no VR in any encoding, so their four length bytes directly
        // follow the tag.
        if (delimiter || (implicitVR_ && !meta)) {
            length = number(at + 4, 4, bigEndian);
            valueAt = at + 8;
            sequence = length == undefinedLength;
        } else {
            need(at + 4, 2);
            const std::string vr(reinterpret_cast<const char*>(&bytes_[at + 4]), 2);
            // These VRs have two reserved bytes and a 4-byte length, making a 12-byte header; the
            // others fit a 2-byte length into 8 bytes.
            const bool longForm =
                std::string_view("OB OD OF OL OV OW SQ SV UC UN UR UT UV").find(vr) != std::string_view::npos;
            if (longForm) {
                length = number(at + 8, 4, bigEndian);
                valueAt = at + 12;
            } else {
                length = number(at + 6, 2, bigEndian);
                valueAt = at + 8;
            }
            sequence = vr == "SQ" || length == undefinedLength;
        }
        // The end can only be found by walking to the sequence delimiter.
        if (length == undefinedLength) {
            element.end = skipItems(valueAt, depth);
            return element;
        }
        need(valueAt, length);
        element.end = valueAt + length;
        if (sequence || (delimiter && element.element == 0xE000)) {
            // Walked only to prove it holds together.
            for (std::size_t inner = valueAt; inner < element.end;) {
                inner = next(inner, depth + 1).end;
            }
        }
        // Depth 0 keeps elements inside items from being taken for the file's own group lengths.
        if (depth == 0 && element.element == 0x0000 && length == 4) {
            element.groupLength = number(valueAt, 4, bigEndian);
        }
        // Runs after the bounds check on the value, and before the first data set element is
        // decoded.
        if (depth == 0 && meta && element.element == 0x0010) {
            noteTransferSyntax(valueAt, length);
        }
        return element;
    }

    // Items (or encapsulated fragments) up to the sequence delimiter.
    std::size_t skipItems(std::size_t at, int depth) {
        // Ends at the sequence delimiter or by a throw; running off the end is caught in number().
        for (;;) {
            const std::uint16_t group = static_cast<std::uint16_t>(number(at, 2, bigEndian_));
            const std::uint16_t tag = static_cast<std::uint16_t>(number(at + 2, 2, bigEndian_));
            const std::uint32_t length = number(at + 4, 4, bigEndian_);
            at += 8;
            if (group == 0xFFFE && tag == 0xE0DD) {
                return at;
            }
            if (group != 0xFFFE || tag != 0xE000) {
                throw std::runtime_error("no item where one belongs at byte " + std::to_string(at - 8));
            }
            // A stated length lets the item or fragment be jumped whole; otherwise its elements
            // are walked up to (FFFE,E00D).
            if (length != undefinedLength) {
                need(at, length);
                at += length;
                continue;
            }
            for (;;) {
                if (number(at, 2, bigEndian_) == 0xFFFE && number(at + 2, 2, bigEndian_) == 0xE00D) {
                    at += 8;
                    break;
                }
                at = next(at, depth + 1).end;
            }
        }
    }

    std::vector<std::uint8_t> bytes_;
    bool implicitVR_ = false;
    bool bigEndian_ = false;
};

}  // namespace

std::vector<GroupLength> groupLengthsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields no bytes and therefore an empty list.
    Walker walker(std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    const std::vector<Element> elements = walker.topLevel();
    std::vector<GroupLength> lengths;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].groupLength) {
            continue;
        }
        // The count spans from the end of the length element to the end of the last neighbour in
        // its group, headers included. Ends at 144 and 340 give 196; a group with nothing else
        // gives 0.
        std::size_t end = elements[i].end;
        for (std::size_t j = i + 1; j < elements.size() && elements[j].group == elements[i].group; ++j) {
            end = elements[j].end;
        }
        lengths.push_back({elements[i].group, *elements[i].groupLength, end - elements[i].end});
    }
    return lengths;
}

void expectGroupLengthsHold(const std::filesystem::path& file) {
    std::vector<GroupLength> lengths;
    try {
        lengths = groupLengthsOf(file);
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << file << ": " << error.what();
        return;
    }
    // An empty list must fail here, since the loop below would pass it without comparing anything.
    EXPECT_TRUE(!lengths.empty() && lengths.front().group == 0x0002) << file << " has no (0002,0000)";
    for (const GroupLength& length : lengths) {
        EXPECT_EQ(length.stated, length.counted) << file << ": group " << std::hex << length.group;
    }
}
