/*
 * Turns a file's tree of elements into rows of four texts for display. fileRows writes two path
 * rows, then passes the top-level tags to appendTagRows, which looks up each tag in the
 * dictionary, picks its value text and calls itself for nested items. Doubles and floats share one
 * template, so each is formatted at its own precision. Nothing is kept between calls: rows are
 * only appended to the caller's vector.
 */
#include "viewer/core/MetaDataRows.h"

#include "dicom/DICOMDict.h"
#include "dicom/ImgFile.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/TagInfo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Shortest round-trip digits in scientific form ("1.5e-05", "2e+00"), laid out again as
// fixed text inside the plain range and as "d.ddde±XX" outside it.
template <class Number>
std::string shortestText(Number value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Zero must leave here: it is below 1e-4, so the exponent branch would write it as 0e+00.
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const auto e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    // atoi accepts the sign and leading zeros after the 'e', so "-05" gives -5.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude < 1e-4 || magnitude >= 1e16) {
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return sign + mantissa + exponentText;
    }
    const auto digitCount = static_cast<int>(digits.size());
    // 0.0015 has digits 15 and exponent -3, so two zeros go in front: 0.0015.
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // 1500 has digits 15 and exponent 3, so 3 + 1 - 2 = 2 zeros fill it up: 1500.0.
    if (exponent + 1 >= digitCount) {
        return sign + digits + std::string(static_cast<std::size_t>(exponent + 1 - digitCount), '0') + ".0";
    }
    // More digits than the whole part needs, so the fraction is never empty: 125 with exponent 1
    // gives 12.5.
    return sign + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
}

// Level 2 with group 0x0008 and item 0x0100 gives "-> -> 0008,0100".
std::string tagText(const TagInfo& tag, int level) {
    std::string text;
    for (int i = 0; i < level; ++i) {
        text += "-> ";
    }
    char number[16];
    std::snprintf(number, sizeof number, "%04X,%04X", tag.tagGroup, tag.tagItem);
    return text + number;
}

}  // namespace

std::string MetaDataRows::doubleText(double value) {
    return shortestText(value);
}

std::string MetaDataRows::floatText(float value) {
    return shortestText(value);
}

std::string MetaDataRows::valueText(const TagInfo& tag) {
    if (tag.doubleValue) {
        return doubleText(*tag.doubleValue);
    }
    if (tag.floatValue) {
        return floatText(*tag.floatValue);
    }
    if (tag.intValue) {
        return std::to_string(*tag.intValue);
    }
    if (tag.stringValue) {
        return *tag.stringValue;
    }
    return "null";
}

void MetaDataRows::appendTagRows(std::vector<Row>& rows, const std::vector<TagInfo>& tags, int level,
                                 const DICOMDict& dictionary, const SpecificCharacterSet& characterSet) {
    for (const TagInfo& tag : tags) {
        std::string vr = "NA";
        std::string name = "Unknown";
        // A negative index keeps the NA and Unknown defaults, so an element the dictionary lacks
        // still gets its row.
        const int index = dictionary.indexOfTag(tag.tagGroup, tag.tagItem);
        if (index >= 0) {
            const auto& row = dictionary.taglist()[static_cast<std::size_t>(index)];
            vr = row.VR;
            name = row.desc;
        }
        // Numbers win over stored text, in step with valueText; only stored text needs the
        // character set. Decoding uses the element's own vr, 0 if unset, not the dictionary's VR
        // shown in the row.
        const bool number = tag.doubleValue || tag.floatValue || tag.intValue;
        const std::string value = number || !tag.stringValue ? valueText(tag)
                                                             : characterSet.decode(*tag.stringValue, tag.vr.value_or(0));
        rows.push_back({tagText(tag, level), vr, name, value});
        // Successive items run on with no row between them; only the deeper prefix marks them as
        // nested.
        for (const auto& item : tag.items) {
            appendTagRows(rows, item, level + 1, dictionary, characterSet);
        }
    }
}

std::vector<MetaDataRows::Row> MetaDataRows::fileRows(const ImgFile& file, const DICOMDict& dictionary) {
    std::vector<Row> rows;
    rows.push_back({"", "", "File path", file.url.string()});
    rows.push_back({"", "", "File name", file.url.filename().string()});
    appendTagRows(rows, file.tagList, 0, dictionary, SpecificCharacterSet::of(file));
    return rows;
}
