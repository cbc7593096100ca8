/*
 * Turns the text printed by the dcmdump tool into a list of elements that tests can compare. Each
 * line goes through listingLine, which splits it at fixed columns or rejects it; dcmdumpListing
 * then separates the value from the trailing comment and reads the length there. Lines that do not
 * fit are skipped, so the result holds just the recognised elements, in printed order.
 */
#include "support/DcmdumpListing.h"

#include "support/DcmtkTool.h"

#include <cctype>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

bool isLowerHex(const std::string& text) {
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) {
            return false;
        }
    }
    return true;
}

struct ListingLine {
    std::size_t indent = 0;
    std::string group;
    std::string element;
    std::string vr;
    std::string rest;
};

// "    (gggg,eeee) VR rest": parsed by hand, because a regular expression over a line of
// pixel data overflows the stack in libstdc++'s recursive matcher.
std::optional<ListingLine> listingLine(const std::string& text) {
    ListingLine line;
    line.indent = text.find_first_not_of(' ');
    const std::size_t at = line.indent;
    // Counted from the parenthesis, the group is at 1 to 4, the element at 6 to 9, the VR at 12
    // and 13, and the rest starts at 15. The npos test must come first, since npos + 15 wraps
    // round to 14 and the size check would let it pass; the size check in turn protects the
    // indexing after it.
    if (at == std::string::npos || text.size() < at + 15 || text[at] != '(' || text[at + 5] != ',' ||
        text[at + 10] != ')' || text[at + 11] != ' ' || text[at + 14] != ' ') {
        return std::nullopt;
    }
    line.group = text.substr(at + 1, 4);
    line.element = text.substr(at + 6, 4);
    line.vr = text.substr(at + 12, 2);
    // Lower-case letters and question marks count too, because dcmdump prints more than the
    // standard's two capitals in this column.
    const auto vrLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '?'; };
    if (!isLowerHex(line.group) || !isLowerHex(line.element) || !vrLetter(line.vr[0]) || !vrLetter(line.vr[1])) {
        return std::nullopt;
    }
    line.rest = text.substr(at + 15);
    return line;
}

}  // namespace

std::vector<DumpedElement> dcmdumpListing(const std::filesystem::path& file) {
    std::string output;
    if (DcmtkTool::run("dcmdump", {"-q", "-Un", "+L", file.string()}, &output) != 0) {
        throw std::runtime_error("dcmdump failed on " + file.string() + ": " + output);
    }
    // (gggg,eeee) VR value   # length, multiplicity name
    std::vector<DumpedElement> elements;
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        const std::optional<ListingLine> line = listingLine(text);
        if (!line) {
            continue;
        }
        const std::string& rest = line->rest;
        // Searched from the end, since the value itself may contain a '#'.
        const auto hash = rest.rfind('#');
        if (hash == std::string::npos) {
            continue;
        }
        DumpedElement dumped;
        // Four spaces make one level, so an indent of 8 gives depth 2.
        dumped.depth = static_cast<int>(line->indent) / 4;
        dumped.group = static_cast<std::uint16_t>(std::stoul(line->group, nullptr, 16));
        dumped.element = static_cast<std::uint16_t>(std::stoul(line->element, nullptr, 16));
        dumped.vr = line->vr;
        dumped.printed = trimmedRight(rest.substr(0, hash));
        // Takes what lies between '#' and the next comma: from "# 16, 1 PatientName" it is " 16",
        // and stoul skips the space. For an undefined length dcmdump prints u/l, which is no
        // number, so length keeps its initial value.
        const std::string lengthText = rest.substr(hash + 1, rest.find(',', hash) - hash - 1);
        if (lengthText.find("u/l") == std::string::npos) {
            dumped.length = static_cast<std::uint32_t>(std::stoul(lengthText));
        }
        // Brackets mark a printed string: "[ABC]" gives ABC and "[]" an empty text. The size check
        // keeps a lone bracket from matching as both ends. For other forms, such as plain numbers,
        // text is left unset and only printed holds the value.
        if (dumped.printed.size() >= 2 && dumped.printed.front() == '[' && dumped.printed.back() == ']') {
            dumped.text = dumped.printed.substr(1, dumped.printed.size() - 2);
        } else if (dumped.printed == "(no value available)") {
            dumped.text = "";
        }
        elements.push_back(std::move(dumped));
    }
    return elements;
}
