/*
 * Reads a DICOM file front to back and keeps the image geometry and the pixel data. The loop in
 * read() takes one element at a time, stores the few 16-bit values it knows, skips the rest and
 * returns at the pixel data, so the geometry must come earlier in the file, as ascending tag order
 * ensures. nativeSamples() then turns native bytes into samples and depends on the bits allocated
 * that read() stored. Running out of bytes ends in an exception.
 */
#include "JPEGFixtureFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}

    // Compares against the bytes left instead of adding count to pos, so a huge length from the
    // file cannot wrap the sum.
    void need(std::size_t count) const {
        if (pos > bytes.size() || bytes.size() - pos < count) {
            throw std::runtime_error("fixture file ends inside an element");
        }
    }
    std::uint16_t u16() {
        need(2);
        const auto value = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return value;
    }
    std::uint32_t u32() {
        // A separate statement fixes the order of the two reads: the low word comes first, so 01
        // 00 02 00 gives 0x00020001.
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }

    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
};

// These types carry two reserved bytes and a 32-bit length where the short form has a 16-bit
// length; a wrong choice here would misplace every element after it.
bool hasLongLength(const std::string& vr) {
    return vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UT" || vr == "UN";
}

}  // namespace

JPEGFixtureFile JPEGFixtureFile::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes and ends up here too.
    if (bytes.size() < 132 || std::string(bytes.begin() + 128, bytes.begin() + 132) != "DICM") {
        throw std::runtime_error("not a DICOM file: " + path.string());
    }
    JPEGFixtureFile file;
    Reader reader(bytes);
    reader.pos = 132;
    while (reader.pos < bytes.size()) {
        const auto group = reader.u16();
        const auto element = reader.u16();
        reader.need(2);
        const std::string vr(bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos),
                             bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos) + 2);
        reader.pos += 2;
        std::uint32_t length = 0;
        if (hasLongLength(vr)) {
            reader.u16();
            length = reader.u32();
        } else {
            length = reader.u16();
        }
        if (group == 0x7FE0 && element == 0x0010) {
            if (length != 0xFFFFFFFF) {
                reader.need(length);
                file.pixelData.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos + length));
                return file;
            }
            file.encapsulated = true;
            // The first item is the offset table, present even when empty; taking it as a fragment
            // would put its bytes before the JPEG stream.
            bool offsetTable = true;
            while (true) {
                const auto itemGroup = reader.u16();
                const auto itemElement = reader.u16();
                const auto itemLength = reader.u32();
                // Any other tag, normally the sequence delimiter, ends the fragments.
                if (itemGroup != 0xFFFE || itemElement != 0xE000) {
                    return file;
                }
                reader.need(itemLength);
                if (!offsetTable) {
                    file.pixelData.insert(file.pixelData.end(), bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(reader.pos + itemLength));
                }
                offsetTable = false;
                reader.pos += itemLength;
            }
        }
        if (length == 0xFFFFFFFF) {
            throw std::runtime_error("fixture files hold no undefined-length elements besides pixel data");
        }
        reader.need(length);
        if (group == 0x0028 && vr == "US" && length == 2) {
            const std::int64_t value = bytes[reader.pos] | (bytes[reader.pos + 1] << 8);
            switch (element) {
                case 0x0002:
                    file.samplesPerPixel = value;
                    break;
                case 0x0010:
                    file.rows = value;
                    break;
                case 0x0011:
                    file.columns = value;
                    break;
                case 0x0100:
                    file.bitsAllocated = value;
                    break;
                case 0x0101:
                    file.bitsStored = value;
                    break;
                default:
                    break;
            }
        }
        reader.pos += length;
    }
    throw std::runtime_error("no pixel data in " + path.string());
}

std::vector<std::uint16_t> JPEGFixtureFile::nativeSamples() const {
    std::vector<std::uint16_t> samples;
    if (bitsAllocated == 8) {
        samples.assign(pixelData.begin(), pixelData.end());
        return samples;
    }
    // Low byte first: 34 12 becomes 0x1234. An odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < pixelData.size(); i += 2) {
        samples.push_back(static_cast<std::uint16_t>(pixelData[i] | (pixelData[i + 1] << 8)));
    }
    return samples;
}
