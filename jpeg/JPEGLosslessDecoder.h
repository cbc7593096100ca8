#pragma once

#include "jpeg/FrameHeader.h"
#include "jpeg/JPEGBitWindow.h"
#include "jpeg/HuffmanTable.h"
#include "jpeg/JPEGEntropyReader.h"
#include "jpeg/JPEGLosslessError.h"
#include "jpeg/JPEGLosslessImage.h"
#include "jpeg/JPEGStreamCursor.h"
#include "jpeg/QuantizationTable.h"
#include "jpeg/ScanHeader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Decodes one JPEG stream coded with the lossless process of T.81 Annex H (Huffman coding,
// predictors 1 to 7, point transform, 2 to 16 bits, one or three components). Create one
// decoder per stream and call decode once; every failure is a JPEGLosslessError.
class JPEGLosslessDecoder {
public:
    class JPEGLosslessDecoderError : public JPEGLosslessError {
    public:
        using JPEGLosslessError::JPEGLosslessError;
    };

    // Frames needing more samples than the cap (all components together) fail before anything
    // is allocated. The default allows 16-bit images of about 512 MB.
    static constexpr std::uint64_t kDefaultMaxSamples = std::uint64_t{1} << 28;

    // T.81 Figure A.6 read row by row: entry 8 * r + c is the zig-zag position of row r, column c.
    static constexpr QuantizationTable::Table TABLE{0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                                    3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                                    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                                    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

    explicit JPEGLosslessDecoder(std::span<const std::uint8_t> data, std::uint64_t maxSamples = kDefaultMaxSamples);

    // Decodes the stream's first scan: one list of samples for a one-component scan, else
    // three, each xDim * yDim samples row by row. Throws JPEGLosslessError.
    std::vector<std::vector<std::uint16_t>> decode();

    // The entry point for callers: decodes one complete stream (SOI to EOI) and returns the
    // samples with the frame's geometry. Throws JPEGLosslessError.
    static JPEGLosslessImage decodeImage(std::span<const std::uint8_t> stream,
                                         std::uint64_t maxSamples = kDefaultMaxSamples);

    // For tests: off, every position is decoded by the guarded reader alone, the reference the
    // faster paths must agree with.
    void setUncheckedDecoding(bool enabled) { uncheckedDecoding_ = enabled; }

    const FrameHeader& frame() const { return frame_; }
    const ScanHeader& scan() const { return scan_; }
    const HuffmanTable& huffTable() const { return huffTable_; }
    const QuantizationTable& quantTable() const { return quantTable_; }
    const HuffmanLookupTable& lookupTable(std::size_t identifier, std::size_t tableClass) const {
        const auto& table = HuffTab_.at(identifier * 2 + tableClass);
        return table ? *table : HuffmanTable::emptyLookupTable();
    }
    std::int64_t restartInterval() const { return restartInterval_; }
    std::int64_t xDim() const { return xDim_; }
    std::int64_t yDim() const { return yDim_; }

private:
    using Decoded = JPEGEntropyReader::Decoded;
    using Predictions = std::array<std::int64_t, 3>;

    void parseStream();
    void handleMarker(std::int64_t marker, bool framePhase);
    void setUpScan();
    void decodeScan();
    void decodeScanWithoutComponents();
    template <int Ns>
    void decodeScanWithPredictor();
    template <int Ns, int Sel>
    void decodeWithoutRestarts();
    template <int Ns, int Sel>
    void decodeWithRestarts();
    template <bool Guarded, int Ns, int Sel>
    Decoded decodePosition(JPEGEntropyReader& reader, Predictions& predictions);
    template <bool Guarded>
    Decoded skipACCodes(JPEGEntropyReader& reader, const HuffmanLookupTable& table, bool lastPosition);
    template <int Sel, bool StopWhenFull>
    bool decodeOneComponentRun(JPEGEntropyReader& reader, std::size_t positions, bool restartFirst);
    template <int Sel>
    std::int64_t predict(const std::vector<std::uint16_t>& output) const;
    template <int Ns>
    void store(const Predictions& predictions);
    std::size_t uncheckedPositions(JPEGEntropyReader& reader, std::size_t& cleanEnd) const;
    bool atLastPosition() const { return xLoc_ == xDim_ - 1 && yLoc_ == yDim_ - 1; }
    bool imageFull() const { return xLoc_ >= xDim_ || yLoc_ >= yDim_; }
    void endScan(std::int64_t marker);
    void applyPointTransform();

    JPEGStreamCursor cursor_;
    std::uint64_t maxSamples_;
    bool decodeCalled_ = false;
    bool uncheckedDecoding_ = true;
    FrameHeader frame_;
    HuffmanTable huffTable_;
    QuantizationTable quantTable_;
    ScanHeader scan_;
    HuffmanLookupTables HuffTab_;
    std::vector<std::int64_t> nBlock_;
    std::vector<const HuffmanLookupTable*> acTab_;
    std::vector<const HuffmanLookupTable*> dcTab_;
    std::vector<QuantizationTable::Table> qTab_;
    JPEGEntropyReader entropy_;
    bool restarting_ = false;
    std::int64_t numComp_ = 0;
    std::int64_t restartInterval_ = 0;
    std::int64_t selection_ = 0;
    std::int64_t xDim_ = 0;
    std::int64_t yDim_ = 0;
    std::int64_t xLoc_ = 0;
    std::int64_t yLoc_ = 0;
    std::int64_t mask_ = 0;
    // S, the prediction at the first position and at every restart (T.81 H.1.2.1).
    std::int64_t startValue_ = 0;
    // The line a restart interval began on: it predicts from the left like the first line.
    std::int64_t restartLine_ = 0;
    // Bytes one position may fetch at most; 0 when positions must always be decoded guarded.
    std::size_t bytesPerPosition_ = 0;
    // The decoded-ahead short codes of a one-component scan's table.
    std::unique_ptr<JPEGBitWindow::PrefixTable> prefixTable_;
    // outputData for a one-component scan, else outputRedData, outputGreenData, outputBlueData.
    std::array<std::vector<std::uint16_t>, 3> outputs_;
};
