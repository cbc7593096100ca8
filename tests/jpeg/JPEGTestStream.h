#pragma once

#include <cstdint>
#include <vector>

// Writes JPEG streams for the decoder's tests: marker segments byte by byte, and whole images
// coded with the lossless process of T.81 Annex H by a small independent encoder (one fixed
// Huffman table covering categories 0 to 16, restart intervals, point transform).
//
//   auto stream = JPEGTestStream().soi().dht(JPEGTestStream::standardTable()).sof(3, 8, 4, 4, 1)
//                     .sos(1, 1, 0).entropy(...).eoi().bytes();
class JPEGTestStream {
public:
    struct HuffmanSpec {
        std::vector<std::uint8_t> counts;  // 16 code counts, lengths 1 to 16
        std::vector<std::uint8_t> values;
    };

    struct Image {
        int width = 0;
        int height = 0;
        int precision = 8;
        // One list per component, width * height samples row by row.
        std::vector<std::vector<std::uint16_t>> components;
    };

    struct Options {
        int predictor = 1;
        int pointTransform = 0;
        // Positions (MCUs) per restart interval; 0 for none.
        int restartInterval = 0;
        // Restart marker numbers to use in turn instead of 0, 1, ..., 7, 0, ...
        std::vector<int> restartNumbers;
        // Positions coded after the image (diff 0), e.g. to fill a last restart interval.
        int extraPositions = 0;
        bool endWithEOI = true;
        int frameMarker = 0xC3;
    };

    // Categories 0 to 16 with code lengths 2 to 14.
    static HuffmanSpec standardTable();

    // SOI, DHT, SOFn, DRI (when restarting), SOS, the coded samples, EOI.
    static std::vector<std::uint8_t> encode(const Image& image, const Options& options);
    static std::vector<std::uint8_t> encode(const Image& image);
    // The number of entropy-coded bits encode() writes before padding, without restarts.
    static std::size_t codedBits(const Image& image);

    JPEGTestStream& soi();
    JPEGTestStream& eoi();
    JPEGTestStream& marker(std::uint16_t marker);
    // A marker, a length that counts itself and the payload.
    JPEGTestStream& segment(std::uint16_t marker, const std::vector<std::uint8_t>& payload);
    JPEGTestStream& dht(const HuffmanSpec& table, int tableClass = 0, int identifier = 0);
    // One table entry per component: identifiers 1, 2, ... with sampling 1x1 and table 0.
    JPEGTestStream& sof(int frameMarker, int precision, int height, int width, int components);
    JPEGTestStream& dri(int interval);
    JPEGTestStream& sos(int components, int predictor, int pointTransform);
    JPEGTestStream& raw(const std::vector<std::uint8_t>& bytes);

    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
