#include "support/DcmdumpListing.h"

#include "support/DcmtkTool.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<DumpedElement> dcmdumpListing(const std::filesystem::path& file) {
    std::string output;
    if (DcmtkTool::run("dcmdump", {"-q", "-Un", "+L", file.string()}, &output) != 0) {
        throw std::runtime_error("dcmdump failed on " + file.string() + ": " + output);
    }
    // (gggg,eeee) VR value   # length, multiplicity name
    static const std::regex line(R"(^( *)\(([0-9a-f]{4}),([0-9a-f]{4})\) ([A-Za-z?]{2}) (.*)$)");
    std::vector<DumpedElement> elements;
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) {
            continue;
        }
        const std::string rest = match[5];
        const auto hash = rest.rfind('#');
        if (hash == std::string::npos) {
            continue;
        }
        DumpedElement dumped;
        dumped.depth = static_cast<int>(match[1].length()) / 4;
        dumped.group = static_cast<std::uint16_t>(std::stoul(match[2], nullptr, 16));
        dumped.element = static_cast<std::uint16_t>(std::stoul(match[3], nullptr, 16));
        dumped.vr = match[4];
        dumped.printed = trimmedRight(rest.substr(0, hash));
        const std::string lengthText = rest.substr(hash + 1, rest.find(',', hash) - hash - 1);
        if (lengthText.find("u/l") == std::string::npos) {
            dumped.length = static_cast<std::uint32_t>(std::stoul(lengthText));
        }
        if (dumped.printed.size() >= 2 && dumped.printed.front() == '[' && dumped.printed.back() == ']') {
            dumped.text = dumped.printed.substr(1, dumped.printed.size() - 2);
        } else if (dumped.printed == "(no value available)") {
            dumped.text = "";
        }
        elements.push_back(std::move(dumped));
    }
    return elements;
}
