#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Lines of the CSV report.
class ReportLine {
public:
    static constexpr std::string_view header =
        "Patient Name,Patient ID,Study Date,Modality,New Patient Name,New Patient ID\n";

    // A value as RFC 4180 writes it: quoted, inner quotes doubled, when it holds
    // a comma or a quote; unchanged otherwise. Control characters, line breaks included,
    // become U+FFFD: the report never carries a control byte.
    static std::string field(std::string_view value);

    // The values joined by "," and ended by one line feed.
    static std::string line(std::initializer_list<std::string_view> values);
};
