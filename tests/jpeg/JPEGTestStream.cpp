/*
 * Builds JPEG streams for tests by appending bytes to one growing vector. The chained methods
 * write markers and segments and check nothing, so a test can also use them for malformed streams;
 * encode() strings them together around entropy data. That data comes from code(), which predicts
 * each sample, takes the difference, and hands a Huffman code and extra bits to BitWriter. Since
 * code() and encode() both use standardTable(), the codes match the table written to the stream.
 */
#include "JPEGTestStream.h"

#include <array>
#include <stdexcept>

namespace {

// The code sits in the low length bits. A symbol the table lacks keeps length 0, for which put()
// writes nothing.
struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// Canonical codes of T.81 Annex C.2 for the table, indexed by symbol.
std::array<Code, 256> canonicalCodes(const JPEGTestStream::HuffmanSpec& table) {
    std::array<Code, 256> codes{};
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[static_cast<std::size_t>(length - 1)]; ++i) {
            codes[table.values[k++]] = Code{code, length};
            ++code;
        }
        // Runs for unused lengths too. With the standard table, category 0 gets 00, categories 1
        // to 5 get 010 to 110, category 6 gets 1110, and category 16 ends up with thirteen 1 bits
        // and a 0.
        code <<= 1;
    }
    return codes;
}

class BitWriter {
public:
    void put(std::uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            current = static_cast<std::uint8_t>((current << 1) | ((bits >> i) & 1));
            if (++used == 8) {
                flushByte();
            }
        }
        // Counts the bits passed in, without padding or stuffed bytes, as codedBits() needs.
        total += static_cast<std::size_t>(length);
    }
    // Pads the last byte with 1 bits (T.81 F.1.2.3).
    void pad() {
        // Does nothing on a byte boundary, so a marker may directly follow the last code.
        while (used != 0) {
            current = static_cast<std::uint8_t>((current << 1) | 1);
            if (++used == 8) {
                flushByte();
            }
        }
    }

    std::vector<std::uint8_t> bytes;
    std::size_t total = 0;

private:
    void flushByte() {
        bytes.push_back(current);
        // A 0xFF data byte gets a 0x00 after it, or a reader would take it for the start of a
        // marker. Markers must therefore go into bytes directly, not through put().
        if (current == 0xFF) {
            bytes.push_back(0x00);
        }
        current = 0;
        used = 0;
    }

    std::uint8_t current = 0;
    int used = 0;
};

int predict(int predictor, int ra, int rb, int rc) {
    switch (predictor) {
        case 2:
            return rb;
        case 3:
            return rc;
        case 4:
            return ra + rb - rc;
        case 5:
            // The shift rounds down for negative values, unlike a division by 2: ra 10, rb 5, rc 8
            // gives 10 + (-3 >> 1) = 8, not 9.
            return ra + ((rb - rc) >> 1);
        case 6:
            return rb + ((ra - rc) >> 1);
        case 7:
            return (ra + rb) / 2;
        default:
            return ra;
    }
}

// Codes every position; returns the entropy bytes with RST markers between intervals.
BitWriter code(const JPEGTestStream::Image& image, const JPEGTestStream::Options& options) {
    const auto codes = canonicalCodes(JPEGTestStream::standardTable());
    const int shift = options.pointTransform;
    // The first prediction is half the range left after the point transform: precision 12 and
    // transform 3 give 1 << 8 = 256.
    const int start = 1 << (image.precision - shift - 1);
    const int width = image.width;
    const std::size_t positions = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    BitWriter writer;
    int restartCount = 0;
    int restartLine = 0;
    std::size_t intervalStart = 0;
    for (std::size_t position = 0; position < positions + static_cast<std::size_t>(options.extraPositions);
         ++position) {
        // Position 0 is excluded because markers stand between intervals. For 70 positions, an
        // interval of 30 and 20 extra positions, they come before 30 and 60.
        if (options.restartInterval > 0 && position > 0 &&
            position % static_cast<std::size_t>(options.restartInterval) == 0) {
            writer.pad();
            const int number =
                options.restartNumbers.empty()
                    ? restartCount % 8
                    : options.restartNumbers[static_cast<std::size_t>(restartCount) % options.restartNumbers.size()];
            writer.bytes.push_back(0xFF);
            writer.bytes.push_back(static_cast<std::uint8_t>(0xD0 + number));
            ++restartCount;
            intervalStart = position;
            // The prediction rules below expect an interval to start at column 0, so the interval
            // must be a multiple of the width.
            restartLine = static_cast<int>(position / static_cast<std::size_t>(width));
        }
        for (const auto& samples : image.components) {
            int difference = 0;
            if (position < positions) {
                // Neighbours are shifted like the sample itself, because the decoder predicts from
                // values that have already lost their low bits.
                const auto at = [&](std::size_t index) { return samples[index] >> shift; };
                const int x = static_cast<int>(position % static_cast<std::size_t>(width));
                const int y = static_cast<int>(position / static_cast<std::size_t>(width));
                int prediction = 0;
                // T.81 H.1.2.1: S at the start of the image and of each restart interval, the
                // first line (of the image or an interval) from the left, the first column
                // from above.
                if (position == intervalStart) {
                    prediction = start;
                } else if (y == restartLine) {
                    prediction = at(position - 1);
                } else if (x == 0) {
                    prediction = at(position - static_cast<std::size_t>(width));
                } else {
                    prediction =
                        predict(options.predictor, at(position - 1), at(position - static_cast<std::size_t>(width)),
                                at(position - static_cast<std::size_t>(width) - 1));
                }
                // Differences are taken modulo 65536 and mapped to -32768..32767: sample 65535
                // with prediction 0 is coded as -1.
                difference = (at(position) - prediction) & 0xFFFF;
                if (difference >= 0x8000) {
                    difference -= 0x10000;
                }
            }
            const int magnitude = difference < 0 ? -difference : difference;
            int category = 0;
            // The category is the bit length of the magnitude: 5 gives 3, and 0 gives 0.
            while ((1 << category) <= magnitude && category < 16) {
                ++category;
            }
            if (difference == -32768) {
                category = 16;
            }
            writer.put(codes[static_cast<std::size_t>(category)].bits,
                       codes[static_cast<std::size_t>(category)].length);
            // Category 16 stands for the single difference -32768, so it has no extra bits.
            if (category > 0 && category < 16) {
                // Subtracting 1 from negative differences makes their top bit 0, which tells the
                // signs apart: in category 3, 5 is sent as 101 and -5 as 010.
                const int bits = difference >= 0 ? difference : difference - 1;
                writer.put(static_cast<std::uint32_t>(bits) & ((1U << category) - 1), category);
            }
        }
    }
    return writer;
}

}  // namespace

JPEGTestStream::HuffmanSpec JPEGTestStream::standardTable() {
    HuffmanSpec table;
    table.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    for (std::uint8_t category = 0; category <= 16; ++category) {
        table.values.push_back(category);
    }
    return table;
}

std::vector<std::uint8_t> JPEGTestStream::encode(const Image& image, const Options& options) {
    const int components = static_cast<int>(image.components.size());
    JPEGTestStream stream;
    stream.soi().dht(standardTable()).sof(options.frameMarker, image.precision, image.height, image.width, components);
    if (options.restartInterval > 0) {
        stream.dri(options.restartInterval);
    }
    stream.sos(components, options.predictor, options.pointTransform);
    auto writer = code(image, options);
    // Without this the bits of an unfinished last byte would be lost, since only full bytes reach
    // writer.bytes.
    writer.pad();
    stream.raw(writer.bytes);
    if (options.endWithEOI) {
        stream.eoi();
    }
    return stream.bytes();
}

std::vector<std::uint8_t> JPEGTestStream::encode(const Image& image) {
    return encode(image, Options{});
}

std::size_t JPEGTestStream::codedBits(const Image& image) {
    return code(image, Options{}).total;
}

JPEGTestStream& JPEGTestStream::soi() {
    return marker(0xFFD8);
}

JPEGTestStream& JPEGTestStream::eoi() {
    return marker(0xFFD9);
}

JPEGTestStream& JPEGTestStream::marker(std::uint16_t marker) {
    bytes_.push_back(static_cast<std::uint8_t>(marker >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(marker & 0xFF));
    return *this;
}

JPEGTestStream& JPEGTestStream::segment(std::uint16_t marker, const std::vector<std::uint8_t>& payload) {
    // The parameter hides the method of the same name, hence this->. The length written next
    // includes its own two bytes, so a payload may have at most 65533.
    this->marker(marker);
    const auto length = payload.size() + 2;
    bytes_.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(length & 0xFF));
    return raw(payload);
}

JPEGTestStream& JPEGTestStream::dht(const HuffmanSpec& table, int tableClass, int identifier) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(tableClass * 16 + identifier)};
    payload.insert(payload.end(), table.counts.begin(), table.counts.end());
    payload.insert(payload.end(), table.values.begin(), table.values.end());
    return segment(0xFFC4, payload);
}

JPEGTestStream& JPEGTestStream::sof(int frameMarker, int precision, int height, int width, int components) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
                                      static_cast<std::uint8_t>(height),    static_cast<std::uint8_t>(width >> 8),
                                      static_cast<std::uint8_t>(width),     static_cast<std::uint8_t>(components)};
    for (int c = 1; c <= components; ++c) {
        payload.insert(payload.end(), {static_cast<std::uint8_t>(c), 0x11, 0x00});
    }
    return segment(static_cast<std::uint16_t>(0xFF00 | frameMarker), payload);
}

JPEGTestStream& JPEGTestStream::dri(int interval) {
    return segment(0xFFDD, {static_cast<std::uint8_t>(interval >> 8), static_cast<std::uint8_t>(interval)});
}

JPEGTestStream& JPEGTestStream::sos(int components, int predictor, int pointTransform) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(components)};
    for (int c = 1; c <= components; ++c) {
        payload.insert(payload.end(), {static_cast<std::uint8_t>(c), 0x00});
    }
    // In a lossless scan the first byte holds the predictor and the low half of the last the point
    // transform; the one between is 0.
    payload.insert(payload.end(),
                   {static_cast<std::uint8_t>(predictor), 0x00, static_cast<std::uint8_t>(pointTransform)});
    return segment(0xFFDA, payload);
}

JPEGTestStream& JPEGTestStream::raw(const std::vector<std::uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}
