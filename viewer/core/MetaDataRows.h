#pragma once

#include <array>
#include <string>
#include <vector>

class DICOMDict;
class ImgFile;
class SpecificCharacterSet;
class TagInfo;

// The metadata window's rows for one file, as texts: the file's path and name, then every
// element depth first, a sequence's items after its own row.
class MetaDataRows {
public:
    MetaDataRows() = delete;

    // Tag, VR, name and value, UTF-8: the value is the element's text decoded by the file's
    // character set; the file rows hold the path's own bytes.
    enum Column { tagColumn = 0, vrColumn = 1, nameColumn = 2, valueColumn = 3 };
    using Row = std::array<std::string, 4>;

    static std::vector<Row> fileRows(const ImgFile& file, const DICOMDict& dictionary);
    static void appendTagRows(std::vector<Row>& rows, const std::vector<TagInfo>& tags, int level,
                              const DICOMDict& dictionary, const SpecificCharacterSet& characterSet);

    // The first value the element holds: double, float, integer, stored text, else "null".
    static std::string valueText(const TagInfo& tag);
    // The shortest text that reads back as the same number; whole numbers keep ".0", and
    // magnitudes outside 1e-4 to 1e16 are written with an exponent (1e-05).
    static std::string doubleText(double value);
    // The same at 32-bit precision, without widening first: a stored 0.1 shows 0.1.
    static std::string floatText(float value);
};
